// Turning the datelines a model transcribed from a chat capture into send times: each turn's
// "when" is resolved against the moment the capture was read, never later than it; a turn whose
// text is not in the capture, or whose time cannot be worked out, is dropped; turns whose
// sender is one of the owner's names are marked. Pure; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "inference/turns.h"

namespace vantlecor::inbound {

// When the capture was read: the local date, the instant, and the local offset then.
struct ObservationAnchor {
  std::chrono::sys_days local_date{};
  base::SystemTime at{};
  std::int32_t utc_offset = 0;  // seconds east of UTC
};

// The anchor of an instant in the local time zone (the offset from the time-zone database).
ObservationAnchor observation_anchor(base::SystemTime at);
// The anchor of an instant at a given offset.
ObservationAnchor observation_anchor_at(base::SystemTime at, std::int32_t utc_offset);

// One kept chat turn.
struct CapturedTurn {
  std::string sender;  // trimmed
  std::string text;    // trimmed
  base::SystemTime content_time{};
  bool is_from_user = false;
  bool operator==(const CapturedTurn&) const = default;
};

// The turns in their order, each grounded in `captured` (its text, white space collapsed and
// lower-cased, occurs there) and dated by its kind; a "clock" turn takes the date of the last
// kept turn above it (the anchor's date before any).
std::vector<CapturedTurn> resolve_turns(std::vector<inference::RawTurn> turns, const ObservationAnchor& anchor,
                                        const std::vector<std::string>& owner_names, std::string_view captured);

// Both names non-empty after collapsing white space and lower-casing, and one contains the other.
bool compare_sender_names(std::string_view a, std::string_view b);

// The first 12-hour clock time in the text ("9:13AM", "at 12:15 pm"): the time since midnight,
// none without one or when it is out of range.
std::optional<std::chrono::minutes> parse_clock_time(std::string_view text);

// A local date and time as a UTC instant at the anchor's offset, kept no later than the anchor,
// with the local date it came from; none when the day leaves the calendar's range.
std::optional<std::pair<base::SystemTime, std::chrono::sys_days>> local_to_utc_clamped(const ObservationAnchor& anchor,
                                                                                       std::chrono::sys_days date,
                                                                                       std::chrono::minutes time);

}  // namespace vantlecor::inbound
