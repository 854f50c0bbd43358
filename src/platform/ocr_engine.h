// Text recognition of images: engines made for the user's profile language or for one
// language, each reading a BGRA bitmap into lines of words with their boxes. Backends:
// Tesseract (platform/linux/tesseract_ocr.cpp); scripted fakes in the tests. An engine is
// used by one thread at a time; a service may be shared by every thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantlecor::platform {

// One recognised word and its box, in pixels of the recognised bitmap.
struct OcrWord {
  std::string text;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

struct OcrLine {
  std::string text;
  std::vector<OcrWord> words;
};

class OcrEngine {
 public:
  virtual ~OcrEngine() = default;
  // The lines of a top-down BGRA bitmap of width × height × 4 bytes.
  virtual base::Result<std::vector<OcrLine>> recognize(const std::uint8_t* bgra, std::uint32_t width,
                                                       std::uint32_t height) = 0;
  // The engine's language tag ("en", "fr").
  virtual std::string recognizer_language() const = 0;
  // The largest side the engine takes; 0: no limit.
  virtual std::uint32_t max_image_dimension() const = 0;
};

class OcrService {
 public:
  virtual ~OcrService() = default;
  // The engine of the user's profile language; null when none can be made.
  virtual std::unique_ptr<OcrEngine> create_for_user_profile() = 0;
  // The engine of one language (a tag such as "fr"); null when it is not installed.
  virtual std::unique_ptr<OcrEngine> create_for_language(std::string_view tag) = 0;
  // The tags of the installed recognizer languages, in order.
  virtual std::vector<std::string> recognizer_languages() = 0;
};

// Tesseract with the installed language data. The profile language comes from LC_ALL, else
// LANG (en, fr, de, it, pt, es; anything else is English); `max_dimension` 0 means no limit.
// A recognition that runs past `time_limit` (0: none) stops and fails with
// "tesseract recognize: time limit reached".
std::unique_ptr<OcrService> open_tesseract_ocr(std::uint32_t max_dimension = 0,
                                               std::chrono::milliseconds time_limit = {});

}  // namespace vantlecor::platform
