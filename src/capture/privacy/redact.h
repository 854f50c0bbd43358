// Secret redaction: every text bound for storage, a language model or the cloud passes
// through redact_secrets, which puts a "[REDACTED:<kind>]" tag in place of each credential
// and personal number it recognises and counts what it replaced. No settings, no log, no
// state beyond the compiled patterns, which are built once and shared by every thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "capture/types.h"

namespace vantlecor::capture::privacy {

struct RedactionResult {
  std::string text;
  RedactionCounts counts;
};

// The largest text that all detectors scan whole; longer texts are scanned in
// windows of at most this size (the key-block detectors still see the whole text).
inline constexpr std::size_t kRedactionWindowBytes = 262144;

RedactionResult redact_secrets(std::string_view text);

// `text` redacted, with that redaction's counts added (saturating) into `counts`.
std::string redact_and_tally(std::string_view text, RedactionCounts& counts);

// True when some run of `haystack` equals `needle` with ASCII letters folded on both sides.
bool contains_ignore_ascii_case(std::string_view haystack, std::string_view needle);

}  // namespace vantlecor::capture::privacy
