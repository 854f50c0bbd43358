// Screenshot OCR: with a scripted engine, the enlargement and maximum-dimension rules, the
// buffer-size error, the missing engine, the per-thread frame cache (a one-pixel change is
// read again) and the layout note; with Tesseract, a drawn English page and a French page
// that switches the recognizer once per application.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "screenshots/ocr.h"
#include "support/log_capture.h"
#include "support/text_page.h"

namespace vantlecor::screenshots::test {
namespace {

using vantlecor::test::LogCapture;

// An engine that returns fixed lines and notes the sizes it was handed.
class OcrFakeEngine final : public platform::OcrEngine {
 public:
  OcrFakeEngine(std::string tag, std::uint32_t limit, std::vector<std::pair<std::uint32_t, std::uint32_t>>* seen)
      : tag_(std::move(tag)), limit_(limit), seen_(seen) {}
  base::Result<std::vector<platform::OcrLine>> recognize(const std::uint8_t*, std::uint32_t w,
                                                         std::uint32_t h) override {
    seen_->emplace_back(w, h);
    return std::vector<platform::OcrLine>{{"first line", {}}, {"second line", {}}};
  }
  std::string recognizer_language() const override { return tag_; }
  std::uint32_t max_image_dimension() const override { return limit_; }

 private:
  std::string tag_;
  std::uint32_t limit_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>>* seen_;
};

class OcrFakeService final : public platform::OcrService {
 public:
  std::uint32_t limit = 0;
  bool available = true;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
  std::unique_ptr<platform::OcrEngine> create_for_user_profile() override {
    if (!available) return nullptr;
    return std::make_unique<OcrFakeEngine>("en-US", limit, &seen);
  }
  std::unique_ptr<platform::OcrEngine> create_for_language(std::string_view) override { return nullptr; }
  std::vector<std::string> recognizer_languages() override { return {"en"}; }
};

capture::WindowFrame ocr_frame(std::uint32_t w, std::uint32_t h, std::uint8_t fill = 0x20) {
  return capture::WindowFrame{std::vector<std::uint8_t>(std::size_t{w} * h * 4, fill), w, h, std::nullopt};
}

template <class F>
void ocr_on_fresh_thread(F&& body) {
  std::thread(std::forward<F>(body)).join();
}

TEST(OcrRecognizeBitmap, EnlargementLimitAndBufferSize) {
  OcrFakeService service;
  service.limit = 4096;
  ocr_on_fresh_thread([&] {
    ScreenOcr ocr(service);
    ASSERT_TRUE(ocr.ocr_recognize_bitmap(ocr_frame(3000, 1500), ""));
    ASSERT_TRUE(ocr.ocr_recognize_bitmap(ocr_frame(1000, 800), ""));
    const auto too_big = ocr.ocr_recognize_bitmap(ocr_frame(5000, 100), "");
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().message, "frame 5000x100 exceeds OCR max dimension 4096");
    const auto expected = std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3000, 1500}, {2000, 1600}};
    EXPECT_EQ(service.seen, expected);

    capture::WindowFrame wrong = ocr_frame(10, 10);
    wrong.pixels.pop_back();
    const auto bad = ocr.ocr_recognize_bitmap(wrong, "");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "frame buffer 399 bytes, expected 400 for 10x10");

    const auto texts = ocr.ocr_recognize_bitmap(ocr_frame(4, 4), "");
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->plain, "first line\nsecond line");
    EXPECT_EQ(texts->display, "first line\nsecond line\n");
  });
}

TEST(OcrRecognizeBitmap, EnlargementIsBilinearWithHalfPixelCentres) {
  // One row of two pixels, 0 and 100: doubled to 0, 25, 75, 100 (clamped at the edges).
  capture::WindowFrame frame{{0, 0, 0, 0, 100, 100, 100, 100}, 2, 1, std::nullopt};
  const capture::WindowFrame big = ocr_enlarge_2x(frame);
  ASSERT_EQ(big.width, 4u);
  ASSERT_EQ(big.height, 2u);
  const std::vector<std::uint8_t> row = {0, 0, 0, 0, 25, 25, 25, 25, 75, 75, 75, 75, 100, 100, 100, 100};
  EXPECT_EQ(std::vector<std::uint8_t>(big.pixels.begin(), big.pixels.begin() + 16), row);
  EXPECT_EQ(std::vector<std::uint8_t>(big.pixels.begin() + 16, big.pixels.end()), row);
}

TEST(OcrWithLanguageSwitch, SameFrameOnceOnAThreadAndAnyChangedByteAgain) {
  OcrFakeService service;
  ocr_on_fresh_thread([&] {
    ScreenOcr ocr(service);
    capture::WindowFrame frame = ocr_frame(64, 64);
    ASSERT_TRUE(ocr.ocr_with_language_switch(frame, "app"));
    const auto again = ocr.ocr_with_language_switch(frame, "app");
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(**again, "first line\nsecond line\n");
    EXPECT_EQ(ScreenOcr::thread_recognitions(), 1u);
    // A byte that a sampled fingerprint (one word per 256 bytes) would never read.
    frame.pixels[1001] ^= 1;
    ASSERT_TRUE(ocr.ocr_with_language_switch(frame, "app"));
    EXPECT_EQ(ScreenOcr::thread_recognitions(), 2u);
  });
  // Another thread keeps its own cache.
  ocr_on_fresh_thread([&] {
    ScreenOcr ocr(service);
    ASSERT_TRUE(ocr.ocr_with_language_switch(ocr_frame(64, 64), "app"));
    EXPECT_EQ(ScreenOcr::thread_recognitions(), 1u);
  });
}

TEST(OcrWithLanguageSwitch, NoEngineWarnsOnceAndFails) {
  OcrFakeService service;
  service.available = false;
  ocr_on_fresh_thread([&] {
    ScreenOcr ocr(service);
    LogCapture log;
    for (int i = 0; i < 2; ++i) {
      const auto result = ocr.ocr_with_language_switch(ocr_frame(8, 8), "app");
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, "no OCR engine available");
    }
    EXPECT_EQ(log.count("ocr: no engine for user profile languages \u2014 OCR disabled this session"), 1);
  });
}

platform::OcrWord ocr_word(std::string text, float x, float y) { return {std::move(text), x, y, 60, 20}; }

TEST(OcrLayoutNote, ScatteredLabelsOnlyWhenSpreadAndIsolated) {
  // Twenty place names scattered over a 1000 × 1000 map, no two on one line.
  std::vector<platform::OcrLine> map;
  for (int i = 0; i < 20; ++i) {
    map.push_back(
        {"Place" + std::to_string(i), {ocr_word("Place" + std::to_string(i), float((i * 47) % 900), float(i * 48))}});
  }
  const std::string note = ocr_layout_note(map, 1000, 1000);
  EXPECT_EQ(note.rfind(std::string(kScatteredLayoutNote) + "\n", 0), 0u);
  EXPECT_EQ(note.back(), '\n');

  // Words in lines: each word has a neighbour.
  std::vector<platform::OcrLine> text;
  for (int row = 0; row < 10; ++row) {
    platform::OcrLine line{"words in a line", {}};
    for (int col = 0; col < 4; ++col) line.words.push_back(ocr_word("word", float(col * 70), float(row * 100)));
    text.push_back(line);
  }
  EXPECT_EQ(ocr_layout_note(text, 1000, 1000).find("[Screen layout"), std::string::npos);

  // Five scattered labels are too few.
  map.resize(5);
  EXPECT_EQ(ocr_layout_note(map, 1000, 1000).find("[Screen layout"), std::string::npos);
  EXPECT_EQ(ocr_layout_note({}, 1000, 1000), "");
}

TEST(TesseractOcr, FrenchPageSwitchesTheRecognizerOncePerApplication) {
  // The profile language is read when an engine is made: English here.
  const char* before = std::getenv("LC_ALL");
  const std::optional<std::string> saved = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
  setenv("LC_ALL", "en_US.UTF-8", 1);
  auto service = platform::open_tesseract_ocr();
  const auto installed = service->recognizer_languages();
  if (std::find(installed.begin(), installed.end(), "fr") == installed.end()) GTEST_SKIP() << "no French data";
  const capture::WindowFrame page = vantlecor::test::draw_text_page(
      {"Bonjour et bienvenue dans notre petite maison.", "Nous sommes heureux de vous voir aujourd'hui.",
       "La cuisine est grande et le jardin est plein de fleurs."},
      720, 140);
  ocr_on_fresh_thread([&] {
    ScreenOcr ocr(*service);
    LogCapture log;
    const auto text = ocr.ocr_with_language_switch(page, "editor");
    ASSERT_TRUE(text && *text) << (text ? "" : text.error().chain());
    EXPECT_NE((*text)->find("bienvenue"), std::string::npos) << **text;
    const auto events = log.events();
    const auto it = std::find_if(events.begin(), events.end(), [](const auto& e) {
      return e.message == "phase=ocr_lang switched recognizer to match content";
    });
    ASSERT_NE(it, events.end());
    EXPECT_EQ(it->fields.at("from"), "en");
    EXPECT_EQ(it->fields.at("to"), "fr");
    EXPECT_EQ(ScreenOcr::thread_recognitions(), 2u);
    // The application is remembered with French: one recognition, no detection, no new line.
    capture::WindowFrame changed = page;
    changed.pixels[0] ^= 1;
    ASSERT_TRUE(ocr.ocr_with_language_switch(changed, "editor"));
    EXPECT_EQ(ScreenOcr::thread_recognitions(), 3u);
    EXPECT_EQ(log.count("phase=ocr_lang switched recognizer to match content"), 1);
  });
  if (saved) {
    setenv("LC_ALL", saved->c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

}  // namespace
}  // namespace vantlecor::screenshots::test
