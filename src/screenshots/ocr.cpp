#include "screenshots/ocr.h"

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>
#include <xxh_x86dispatch.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"

namespace vantlecor::screenshots {

namespace {

constexpr std::string_view kOcrTarget = "vantlecor_desktop_lib::screenshots::ocr";
constexpr std::string_view kOcrTrace = "capture::trace";
constexpr std::array<std::string_view, 6> kOcrDetectable = {"en", "fr", "de", "it", "pt", "es"};

}  // namespace

// One thread's OCR state for one ScreenOcr.
struct OcrThreadState {
  std::uint64_t owner = 0;
  std::optional<std::pair<std::uint64_t, std::string>> last_frame;
  std::map<std::string, std::string> app_languages;
  std::map<std::string, std::unique_ptr<platform::OcrEngine>> engines;  // null: creation failed
  std::optional<std::vector<std::string>> recognizer_languages;
  std::uint64_t recognitions = 0;
};

namespace {

thread_local OcrThreadState ocr_state;

OcrThreadState& ocr_state_for(std::uint64_t owner) {
  if (ocr_state.owner != owner) ocr_state = OcrThreadState{owner, {}, {}, {}, {}, ocr_state.recognitions};
  return ocr_state;
}

std::string ocr_primary_subtag(std::string_view tag) { return std::string(tag.substr(0, tag.find('-'))); }

bool ocr_is_label(std::string_view word) {
  const std::string_view t = base::trim_unicode(word);
  if (base::char_count(t) < 3) return false;
  for (unsigned char c : t) {
    if (std::isalpha(c) != 0 && c < 0x80) return true;
  }
  return base::has_alphabetic(t);
}

float ocr_centre_y(const platform::OcrWord& w) { return w.y + w.height * 0.5f; }
float ocr_centre_x(const platform::OcrWord& w) { return w.x + w.width * 0.5f; }

bool ocr_neighbours(const platform::OcrWord& s, const platform::OcrWord& q) {
  const float h = std::max(s.height, 1.0f);
  if (std::fabs(ocr_centre_y(s) - ocr_centre_y(q)) >= 0.6f * h) return false;
  float gap = 0;
  if (q.x > s.x + s.width) {
    gap = q.x - (s.x + s.width);
  } else if (s.x > q.x + q.width) {
    gap = s.x - (q.x + q.width);
  }
  return gap < 1.5f * h;
}

bool ocr_spread(const std::vector<const platform::OcrWord*>& words, float (*centre)(const platform::OcrWord&),
                std::uint32_t side) {
  float lo = centre(*words.front());
  float hi = lo;
  for (const auto* w : words) {
    lo = std::min(lo, centre(*w));
    hi = std::max(hi, centre(*w));
  }
  return (hi - lo) / static_cast<float>(side) > 0.4f;
}

bool ocr_scattered(const std::vector<platform::OcrLine>& lines, std::uint32_t width, std::uint32_t height) {
  std::vector<const platform::OcrWord*> labels;
  for (const auto& line : lines) {
    for (const auto& word : line.words) {
      if (ocr_is_label(word.text)) labels.push_back(&word);
    }
  }
  const std::size_t n = labels.size();
  if (n < 6 || n > 1500 || width == 0 || height == 0) return false;
  std::vector<const platform::OcrWord*> isolated;
  for (const auto* s : labels) {
    const bool alone = std::none_of(labels.begin(), labels.end(),
                                    [&](const platform::OcrWord* q) { return q != s && ocr_neighbours(*s, *q); });
    if (alone) isolated.push_back(s);
  }
  const std::size_t k = isolated.size();
  if (k < 6 || k * 100 / n < 30) return false;
  return ocr_spread(isolated, ocr_centre_x, width) && ocr_spread(isolated, ocr_centre_y, height);
}

std::size_t ocr_word_count(std::string_view text) {
  std::size_t count = 0;
  bool in_word = false;
  for (unsigned char c : text) {
    const bool space = std::isspace(c) != 0;
    if (!space && !in_word) ++count;
    in_word = !space;
  }
  return count;
}

// Doubling with half-pixel centres samples each output pixel a quarter pixel from a source
// pixel, so its two neighbours along an axis weigh 1 and 3 (in quarters), the nearer one 3;
// neighbours past the edge are the edge pixel. The weights are exact, so the rounded mean is
// an integer sum plus a half.
struct OcrTap {
  std::size_t lo = 0;
  std::size_t hi = 0;
  std::uint32_t w_lo = 0;
  std::uint32_t w_hi = 0;
};
OcrTap ocr_tap(std::uint32_t out, std::uint32_t side) {
  const std::uint32_t i = out / 2;
  if (out % 2 == 0) return {i == 0 ? 0 : std::size_t{i} - 1, i, 1, 3};
  return {i, std::min<std::size_t>(std::size_t{i} + 1, side - 1), 3, 1};
}

// The engine of `tag` on this thread, made on first use; null when it cannot be had.
platform::OcrEngine* ocr_engine(OcrThreadState& state, platform::OcrService& service, const std::string& tag) {
  auto it = state.engines.find(tag);
  if (it == state.engines.end()) {
    std::unique_ptr<platform::OcrEngine> made =
        tag.empty() ? service.create_for_user_profile() : service.create_for_language(tag);
    if (!made && tag.empty()) {
      log::warn(kOcrTarget, "ocr: no engine for user profile languages \u2014 OCR disabled this session");
    }
    it = state.engines.emplace(tag, std::move(made)).first;
  }
  return it->second.get();
}

}  // namespace

std::uint64_t ocr_fingerprint(const capture::WindowFrame& frame) {
  XXH3_state_t* state = XXH3_createState();
  XXH3_64bits_reset(state);
  // The dispatching update picks the widest vector unit the processor has.
  XXH3_64bits_update_dispatch(state, &frame.width, sizeof frame.width);
  XXH3_64bits_update_dispatch(state, &frame.height, sizeof frame.height);
  XXH3_64bits_update_dispatch(state, frame.pixels.data(), frame.pixels.size());
  const std::uint64_t hash = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  return hash;
}

std::string ocr_layout_note(const std::vector<platform::OcrLine>& lines, std::uint32_t width, std::uint32_t height) {
  std::string out;
  if (ocr_scattered(lines, width, height)) {
    out += kScatteredLayoutNote;
    out += '\n';
  }
  for (const auto& line : lines) {
    out += line.text;
    out += '\n';
  }
  return out;
}

capture::WindowFrame ocr_enlarge_2x(const capture::WindowFrame& frame) {
  capture::WindowFrame big{std::vector<std::uint8_t>(std::size_t{frame.width} * frame.height * 16), frame.width * 2,
                           frame.height * 2, frame.monitor};
  std::vector<OcrTap> columns(big.width);
  for (std::uint32_t x = 0; x < big.width; ++x) columns[x] = ocr_tap(x, frame.width);
  const std::size_t stride = std::size_t{frame.width} * 4;
  for (std::uint32_t y = 0; y < big.height; ++y) {
    const OcrTap row = ocr_tap(y, frame.height);
    const std::uint8_t* top = frame.pixels.data() + row.lo * stride;
    const std::uint8_t* bottom = frame.pixels.data() + row.hi * stride;
    std::uint8_t* out = big.pixels.data() + std::size_t{y} * big.width * 4;
    for (std::uint32_t x = 0; x < big.width; ++x) {
      const OcrTap& col = columns[x];
      for (std::size_t b = 0; b < 4; ++b) {
        const std::uint32_t upper = col.w_lo * top[col.lo * 4 + b] + col.w_hi * top[col.hi * 4 + b];
        const std::uint32_t lower = col.w_lo * bottom[col.lo * 4 + b] + col.w_hi * bottom[col.hi * 4 + b];
        *out++ = static_cast<std::uint8_t>((row.w_lo * upper + row.w_hi * lower + 8) / 16);
      }
    }
  }
  return big;
}

std::optional<std::pair<std::string, double>> detect_content_language(std::string_view text) {
  CLD2::Language languages[3];
  int percents[3] = {0, 0, 0};
  int text_bytes = 0;
  bool reliable = false;
  CLD2::DetectLanguageSummary(text.data(), static_cast<int>(text.size()), true, languages, percents, &text_bytes,
                              &reliable);
  if (!reliable) return std::nullopt;
  const std::string code = CLD2::LanguageCode(languages[0]);
  if (std::find(kOcrDetectable.begin(), kOcrDetectable.end(), code) == kOcrDetectable.end()) return std::nullopt;
  return std::pair{code, percents[0] / 100.0};
}

std::uint64_t ScreenOcr::thread_recognitions() { return ocr_state.recognitions; }

void ScreenOcr::warm() {
  platform::OcrEngine* engine = ocr_engine(ocr_state_for(serial_), service_, "");
  if (engine == nullptr) return;
  constexpr std::uint32_t kSide = 32;
  const std::vector<std::uint8_t> blank(std::size_t{kSide} * kSide * 4, 0xFF);
  (void)engine->recognize(blank.data(), kSide, kSide);
}

base::Result<OcrTexts> ScreenOcr::ocr_recognize_bitmap(const capture::WindowFrame& frame, const std::string& tag) {
  OcrThreadState& state = ocr_state_for(serial_);
  platform::OcrEngine* engine = ocr_engine(state, service_, tag);
  if (engine == nullptr) return base::fail("no OCR engine available");
  const std::uint64_t expected = std::uint64_t{frame.width} * frame.height * 4;
  if (frame.pixels.size() != expected) {
    return base::fail(fmt::format("frame buffer {} bytes, expected {} for {}x{}", frame.pixels.size(), expected,
                                  frame.width, frame.height));
  }
  const std::uint64_t limit = engine->max_image_dimension();
  const bool enlarge = frame.width != 0 && frame.height != 0 &&
                       (limit == 0 || (2ull * frame.width <= limit && 2ull * frame.height <= limit));
  capture::WindowFrame enlarged;
  if (enlarge) enlarged = ocr_enlarge_2x(frame);
  const capture::WindowFrame& bitmap = enlarge ? enlarged : frame;
  if (limit != 0 && (bitmap.width > limit || bitmap.height > limit)) {
    return base::fail(fmt::format("frame {}x{} exceeds OCR max dimension {}", bitmap.width, bitmap.height, limit));
  }
  ++state.recognitions;
  auto lines = engine->recognize(bitmap.pixels.data(), bitmap.width, bitmap.height);
  if (!lines) return base::fail(base::Error::wrap("OCR recognize", std::move(lines).error()));
  OcrTexts texts;
  for (const auto& line : *lines) {
    if (!texts.plain.empty()) texts.plain += '\n';
    texts.plain += line.text;
  }
  texts.display = ocr_layout_note(*lines, bitmap.width, bitmap.height);
  return texts;
}

OcrTexts ScreenOcr::detect_and_switch(OcrThreadState& state, const capture::WindowFrame& frame, const std::string& app,
                                      OcrTexts first) {
  std::string remembered;
  std::optional<std::pair<std::string, double>> detected;
  if (ocr_word_count(first.plain) > 5) detected = detect_content_language(first.plain);
  if (detected && detected->second < kLanguageConfidence) detected.reset();
  platform::OcrEngine* profile = ocr_engine(state, service_, "");
  const std::string current = profile != nullptr ? ocr_primary_subtag(profile->recognizer_language()) : "";
  if (!state.recognizer_languages) state.recognizer_languages = service_.recognizer_languages();
  const auto& installed = *state.recognizer_languages;
  const bool switch_wanted = detected && !(current.size() == 2 && current == detected->first) &&
                             std::find(installed.begin(), installed.end(), detected->first) != installed.end();
  if (switch_wanted && ocr_engine(state, service_, detected->first) != nullptr) {
    auto again = ocr_recognize_bitmap(frame, detected->first);
    if (again) {
      log::info(kOcrTrace, "phase=ocr_lang switched recognizer to match content",
                {log::text("app", app), log::text("from", current), log::text("to", detected->first)});
      first = std::move(*again);
      remembered = detected->first;
    }
  }
  state.app_languages[app] = remembered;
  return first;
}

base::Result<std::optional<std::string>> ScreenOcr::ocr_with_language_switch(const capture::WindowFrame& frame,
                                                                             std::string_view app_name) {
  OcrThreadState& state = ocr_state_for(serial_);
  const std::uint64_t fingerprint = ocr_fingerprint(frame);
  if (state.last_frame && state.last_frame->first == fingerprint) {
    return std::optional<std::string>(state.last_frame->second);
  }
  const std::string app(app_name);
  const auto known = state.app_languages.find(app);
  const std::string tag = known != state.app_languages.end() ? known->second : std::string();
  OcrTexts result = VTRY(ocr_recognize_bitmap(frame, tag));
  if (known == state.app_languages.end()) result = detect_and_switch(state, frame, app, std::move(result));
  state.last_frame = std::pair{fingerprint, result.display};
  return std::optional<std::string>(std::move(result.display));
}

}  // namespace vantlecor::screenshots
