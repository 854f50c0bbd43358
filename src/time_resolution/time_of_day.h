// Clock times written on their own ("17:30", "5pm", "5:30 pm", "12 am"), as extraction finds
// them in the time part of a date phrase. Pure functions; safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace vantlecor::time_resolution {


// Hours and minutes separated by a colon: the text trimmed and split at its colons, the first
// two pieces (further pieces ignored) each trimmed and read as an unsigned 32-bit decimal
// (digits, one optional leading '+'). No range check; nothing without a colon or on a piece
// that does not read.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_hour_minute(std::string_view text);

// A time of day as whole minutes since midnight. Trimmed and ASCII-lower-cased; a text holding
// "am" or "pm" must end with it and give an hour 1-12 (with or without ":mm"), where 12 am is
// midnight and a pm hour adds 12; any other text must be "H:M" on the 24-hour clock. "17"
// alone, "9am tomorrow" and "5 p.m." give nothing.
std::optional<std::chrono::seconds> parse_time_of_day(std::string_view text);

}  // namespace vantlecor::time_resolution
