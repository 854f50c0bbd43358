// Tests of times against a request's time window. Bounds are RFC 3339 texts; these compare
// the parsed instants, not the texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "retrieval/candidate.h"

namespace vantlecor::retrieval {

// True when `timestamp` parses and lies within the window, both bounds included. A bound
// that is absent or does not parse sets no limit; a timestamp that does not parse is outside.
bool timestamp_in_window(std::string_view timestamp, const TimeWindow& window);

// The first instant at `hour`:`minute` local time, on the day of the window's start (in the
// start's own offset) or the next day, that lies in [min, max), written in UTC ("+00:00",
// whole seconds). None without both bounds, for a window longer than 48 hours, for an hour of
// 24 or more or a minute of 60 or more, and where the local time is skipped; a local time the
// clocks pass twice counts at its earlier instant.
std::optional<std::string> clock_time_in_window(const TimeWindow& window, std::uint32_t hour, std::uint32_t minute);

// True when the window points into the future: both bounds parse, it starts no earlier than an
// hour ago, and it ends after the end of the local today (local midnight plus 24 hours). False
// when today's midnight is skipped or repeated by the clocks.
bool window_is_forward_looking(const TimeWindow& window, const base::Clock& clock = base::real_clock());

}  // namespace vantlecor::retrieval
