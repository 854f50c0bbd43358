// Text recognition with Tesseract: one TessBaseAPI per engine, made for one language's
// installed data, reading each bitmap on the calling thread (recognition itself is kept to
// one thread with OMP_THREAD_LIMIT=1).
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "base/text.h"
#include "platform/ocr_engine.h"

namespace vantlecor::platform {
namespace {

// Two-letter tags and the names of Tesseract's language data.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kTessLanguages = {
    {{"en", "eng"}, {"fr", "fra"}, {"de", "deu"}, {"it", "ita"}, {"pt", "por"}, {"es", "spa"}}};

std::optional<std::string_view> tess_data_name(std::string_view tag) {
  for (const auto& [two, three] : kTessLanguages) {
    if (two == tag) return three;
  }
  return std::nullopt;
}

// The profile language of a locale text ("fr_FR.UTF-8" → "fr"); English otherwise.
std::string tess_locale_tag() {
  const char* value = std::getenv("LC_ALL");
  if (value == nullptr || *value == '\0') value = std::getenv("LANG");
  const std::string_view locale = value != nullptr ? value : "";
  const std::string_view two = locale.substr(0, 2);
  if (locale.size() >= 2 && (locale.size() == 2 || locale[2] == '_' || locale[2] == '.') && tess_data_name(two)) {
    return std::string(two);
  }
  return "en";
}

std::string tess_text(char* text) {
  if (text == nullptr) return {};
  std::string out(base::trim_unicode(text));
  delete[] text;
  return out;
}

class TesseractEngine final : public OcrEngine {
 public:
  TesseractEngine(std::unique_ptr<tesseract::TessBaseAPI> api, std::string tag, std::uint32_t max_dimension,
                  std::chrono::milliseconds time_limit)
      : api_(std::move(api)), tag_(std::move(tag)), max_dimension_(max_dimension), time_limit_(time_limit) {}
  ~TesseractEngine() override { api_->End(); }

  base::Result<std::vector<OcrLine>> recognize(const std::uint8_t* bgra, std::uint32_t width,
                                               std::uint32_t height) override {
    // Tesseract reads 4-byte pixels as red, green, blue, alpha; blue and red swap places for
    // it, which changes nothing for text on its grey scale.
    api_->SetImage(bgra, static_cast<int>(width), static_cast<int>(height), 4, static_cast<int>(width * 4));
    tesseract::ETEXT_DESC monitor;
    if (time_limit_.count() > 0) monitor.set_deadline_msecs(static_cast<std::int32_t>(time_limit_.count()));
    if (api_->Recognize(&monitor) != 0) {
      api_->Clear();
      return base::fail(monitor.deadline_exceeded() ? "tesseract recognize: time limit reached" : "tesseract recognize");
    }
    std::vector<OcrLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    if (!it) return lines;
    bool more = true;
    while (more && !it->Empty(tesseract::RIL_TEXTLINE)) {
      OcrLine line;
      line.text = tess_text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
      do {
        OcrWord word;
        word.text = tess_text(it->GetUTF8Text(tesseract::RIL_WORD));
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!word.text.empty() && it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) {
          word.x = static_cast<float>(left);
          word.y = static_cast<float>(top);
          word.width = static_cast<float>(right - left);
          word.height = static_cast<float>(bottom - top);
          line.words.push_back(std::move(word));
        }
        more = it->Next(tesseract::RIL_WORD);
      } while (more && !it->IsAtBeginningOf(tesseract::RIL_TEXTLINE));
      if (!line.text.empty()) lines.push_back(std::move(line));
    }
    api_->Clear();
    return lines;
  }
  std::string recognizer_language() const override { return tag_; }
  std::uint32_t max_image_dimension() const override { return max_dimension_; }

 private:
  std::unique_ptr<tesseract::TessBaseAPI> api_;  // used by the engine's one thread at a time
  std::string tag_;
  std::uint32_t max_dimension_;
  std::chrono::milliseconds time_limit_;
};

class TesseractService final : public OcrService {
 public:
  TesseractService(std::uint32_t max_dimension, std::chrono::milliseconds time_limit)
      : max_dimension_(max_dimension), time_limit_(time_limit) {}

  std::unique_ptr<OcrEngine> create_for_user_profile() override { return create_for_language(tess_locale_tag()); }

  std::unique_ptr<OcrEngine> create_for_language(std::string_view tag) override {
    const auto name = tess_data_name(tag);
    if (!name) return nullptr;
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(nullptr, std::string(*name).c_str()) != 0) return nullptr;
    api->SetPageSegMode(tesseract::PSM_AUTO);
    api->SetVariable("debug_file", "/dev/null");  // no diagnostics on the program's stderr
    return std::make_unique<TesseractEngine>(std::move(api), std::string(tag), max_dimension_, time_limit_);
  }

  std::vector<std::string> recognizer_languages() override {
    tesseract::TessBaseAPI api;
    std::vector<std::string> installed;
    if (api.Init(nullptr, "eng") == 0) api.GetAvailableLanguagesAsVector(&installed);
    api.End();
    std::vector<std::string> tags;
    for (const auto& [two, three] : kTessLanguages) {
      for (const std::string& have : installed) {
        if (have == three) tags.emplace_back(two);
      }
    }
    return tags;
  }

 private:
  const std::uint32_t max_dimension_;  // immutable
  const std::chrono::milliseconds time_limit_;
};

}  // namespace

std::unique_ptr<OcrService> open_tesseract_ocr(std::uint32_t max_dimension, std::chrono::milliseconds time_limit) {
  // One thread per recognition: the capture threads already run side by side.
  setenv("OMP_THREAD_LIMIT", "1", 0);
  return std::make_unique<TesseractService>(max_dimension, time_limit);
}

}  // namespace vantlecor::platform
