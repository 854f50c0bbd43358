// Dated segments of screen text: chat and mail windows print datelines ("Monday, March 3, 2025
// 10:15 am", "Yesterday at 4:02 pm", a bare "9:41 am"); the text is cut into runs of lines of
// one calendar day, each with the latest moment its datelines name.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/regex.h"

namespace vantlecor::embedding {

// The three dateline patterns, compiled once (concurrent first callers wait for it) and
// shared read-only by every thread.
struct DatelinePatterns {
  base::Regex absolute;   // 1 month, 2 day, 3 year, 4 hour, 5 minute, 6 am/pm (4 to 6 optional)
  base::Regex relative;   // 1 today/yesterday, 2 hour, 3 minute, 4 am/pm (2 to 4 optional)
  base::Regex bare_time;  // 1 hour, 2 minute, 3 am/pm
};
const DatelinePatterns& dateline_patterns();

// The time of day of an hour, minute and meridiem as a dateline writes them ("12:05 am" is
// 00:05, "0:30 pm" 12:30); none for minutes above 59, an hour of day above 23, or digits that
// are not ASCII.
std::optional<std::chrono::minutes> parse_clock_time(std::string_view hour, std::string_view minute,
                                                     std::string_view meridiem);

// When the text was seen: the instant and the local offset in force then.
struct TimeReference {
  base::SystemTime instant;
  std::int64_t offset_seconds = 0;  // east of UTC
};

struct TemporalSegment {
  std::string text;  // the segment's lines joined by "\n"
  // The latest moment its datelines name (UTC), never after the reference;
  // none when no line of it lies under a dateline.
  std::optional<base::SystemTime> start;
  bool operator==(const TemporalSegment&) const = default;
};

// The segments of `text` in text order; empty when it is blank. Repeated consecutive lines
// (same trimmed text) are kept once. Pure; any thread.
std::vector<TemporalSegment> temporal_segments(std::string_view text, const TimeReference& reference);

}  // namespace vantlecor::embedding
