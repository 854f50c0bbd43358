// Clock times masked out of a text before it is hashed for deduplication, so that two
// captures of the same screen that differ only in the time they show hash alike.
#pragma once

#include <string>
#include <string_view>

namespace vantlecor::storage {

// An hour 0-23, minutes, optional seconds and AM/PM marker, at word boundaries; \b, \d and
// \s follow Unicode rules.
inline constexpr std::string_view kClockTimePattern = R"(\b([01]?\d|2[0-3]):[0-5]\d(:[0-5]\d)?(\s?[AaPp][Mm])?\b)";
inline constexpr std::string_view kClockTimeMask = "<t>";

// Every leftmost, non-overlapping clock time of `text` replaced by "<t>"; all other bytes
// (ill-formed UTF-8 included) are kept as they are. Safe from any thread.
std::string mask_clock_times(std::string_view text);
// The same through the regular expression engine alone (what mask_clock_times falls back to
// when a decision involves a non-ASCII character); for tests and benchmarks.
std::string mask_clock_times_by_engine(std::string_view text);

// The dedup hash of a text: lowercase hex SHA-256 of its masked form.
std::string dedup_hash(std::string_view text);

}  // namespace vantlecor::storage
