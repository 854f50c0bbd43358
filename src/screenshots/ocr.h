// The text on a grabbed window frame: recognised at twice its size, laid out as lines with a
// note when the labels are scattered like a map or a chart, and read again with the
// content's own language when it differs from the user's profile language. Every thread
// keeps its own state (last frame and its text, each application's language, engines,
// recognizer languages) in thread-local storage, so no lock is taken; the language detector
// is shared and read-only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "capture/pipeline.h"
#include "platform/ocr_engine.h"

namespace vantlecor::screenshots {

inline constexpr std::string_view kScatteredLayoutNote =
    "[Screen layout: text labels are scattered across an image region rather than in lines \u2014 this looks "
    "like a map, chart, or diagram.]";
inline constexpr double kLanguageConfidence = 0.65;
// The largest side the program's engine takes: windows up to 1300 pixels are read at twice
// their size, larger ones (a full-HD window) at their own, which costs a quarter of the time.
inline constexpr std::uint32_t kOcrMaxDimension = 2600;
// How long one recognition of the program's engine may run.
inline constexpr std::chrono::milliseconds kOcrTimeLimit{10000};

struct OcrTexts {
  std::string display;  // the layout note, if any, then every line followed by a line feed
  std::string plain;    // the lines joined with line feeds
};

// The 64-bit fingerprint of a frame: XXH3 over its width, height and every pixel byte.
std::uint64_t ocr_fingerprint(const capture::WindowFrame& frame);

// The display text of recognised lines; the note leads when the label words are scattered.
std::string ocr_layout_note(const std::vector<platform::OcrLine>& lines, std::uint32_t width, std::uint32_t height);

// The frame at twice its size, bilinear with half-pixel centres.
capture::WindowFrame ocr_enlarge_2x(const capture::WindowFrame& frame);

// The most confident of en, fr, de, it, pt and es, with its confidence (0 to 1); none when
// the detector calls no language reliable.
std::optional<std::pair<std::string, double>> detect_content_language(std::string_view text);

// One thread's OCR state (ocr.cpp).
struct OcrThreadState;

class ScreenOcr final : public capture::FrameOcr {
 public:
  explicit ScreenOcr(platform::OcrService& service) : service_(service), serial_(next_serial()) {}

  // The frame's display text; the same frame again on a thread returns the text it had.
  base::Result<std::optional<std::string>> ocr_with_language_switch(const capture::WindowFrame& frame,
                                                                    std::string_view app_name) override;
  // The frame read with the engine of `tag` (empty: the user's profile language).
  base::Result<OcrTexts> ocr_recognize_bitmap(const capture::WindowFrame& frame, const std::string& tag);
  // Makes this thread's engine of the user's profile language and runs it once on a blank
  // frame, so that the first real frame pays no start-up.
  void warm();
  // Recognitions run on this thread so far (for the tests and the benchmark).
  static std::uint64_t thread_recognitions();

 private:
  // Detection on the first text of an application, the second read in the content's language
  // when that is installed, and the language remembered for the application.
  OcrTexts detect_and_switch(OcrThreadState& state, const capture::WindowFrame& frame, const std::string& app,
                             OcrTexts first);
  static std::uint64_t next_serial() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
  }
  platform::OcrService& service_;  // shared, thread-safe
  std::uint64_t serial_;           // tells this object's per-thread state apart
};

}  // namespace vantlecor::screenshots
