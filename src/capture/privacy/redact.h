// Secret redaction: every text bound for storage, a language model or the cloud passes
// through redact_secrets, which puts a "[REDACTED:<kind>]" tag in place of each credential
// and personal number it recognises and counts what it replaced. No settings and no state
// beyond the compiled patterns, which are built once and shared by every thread. It fails
// closed: a text whose scan cannot finish is withheld whole (and that is logged once).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/regex.h"
#include "base/result.h"

#include "capture/types.h"

namespace vantlecor::capture::privacy {

struct RedactionResult {
  std::string text;
  RedactionCounts counts;
};

// The largest text that all detectors scan whole; longer texts are scanned in
// windows of at most this size (the key-block detectors still see the whole text).
inline constexpr std::size_t kRedactionWindowBytes = 262144;
// How far a window's scan reaches into the next one, so a secret of up to this size that
// begins before the window's end is replaced whole.
inline constexpr std::size_t kRedactionOverlapBytes = 8192;

RedactionResult redact_secrets(std::string_view text);

// One search of a detector's pattern from byte `from`. redact_secrets runs the pattern's own
// checked search; tests give one that fails, to see the text withheld rather than let through.
using RedactSearch = std::function<base::Result<std::optional<base::RegexMatch>>(
    std::string_view detector, const base::Regex& pattern, std::string_view subject, std::size_t from)>;
RedactionResult redact_secrets_with(std::string_view text, const RedactSearch& search);

// `text` redacted, with that redaction's counts added (saturating) into `counts`.
std::string redact_and_tally(std::string_view text, RedactionCounts& counts);

// True when some run of `haystack` equals `needle` with ASCII letters folded on both sides.
bool contains_ignore_ascii_case(std::string_view haystack, std::string_view needle);

}  // namespace vantlecor::capture::privacy
