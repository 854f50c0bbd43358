#include "storage/clock_times.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <memory>

#include "base/hash.h"
#include "storage/fixed_regex.h"

namespace vantlecor::storage {

namespace {

// The pattern as the regex engine reads it: its \s is spelled as the White_Space property,
// since the engine's own \s leaves out a few white-space characters (U+000B, U+0085).
constexpr const char* kEnginePattern = R"(\b([01]?\d|2[0-3]):[0-5]\d(:[0-5]\d)?([\p{White_Space}]?[AaPp][Mm])?\b)";

const FixedRegex kClockTimeRegex(kEnginePattern);

}  // namespace

std::string mask_clock_times(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  std::unique_ptr<UText, decltype(&utext_close)> owned(ut, &utext_close);
  std::unique_ptr<icu::RegexMatcher> matcher(kClockTimeRegex.pattern().matcher(status));
  if (U_FAILURE(status) || matcher == nullptr) return std::string(text);  // out of memory only
  matcher->reset(ut);

  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  while (matcher->find(status) && U_SUCCESS(status)) {
    // Indices of a UTF-8 text are byte offsets into it.
    const auto start = static_cast<std::size_t>(matcher->start64(status));
    const auto end = static_cast<std::size_t>(matcher->end64(status));
    if (U_FAILURE(status)) break;
    out.append(text.substr(copied, start - copied));
    out.append(kClockTimeMask);
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

std::string dedup_hash(std::string_view text) { return base::sha256_hex(mask_clock_times(text)); }

}  // namespace vantlecor::storage
