// RFC 3339 date-times and UTC calendar dates as text. Writing is exact; reading is lenient
// ("t"/"z" in either case, a space for "T", any offset, fractions of any length).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"

namespace vantlecor::base {

// How the fraction of a second is written.
enum class Fraction {
  None,     // whole seconds ("…:53Z"); any fraction is cut off
  Millis,   // always 3 digits
  Micros,   // always 6 digits
  Nanos,    // always 9 digits
  Auto,     // none when zero, else 3, 6 or 9 digits as far as needed
  Trimmed,  // none when zero, else the fraction without trailing zeros
};

// How the zero offset of a UTC time is written.
enum class Zone {
  Z,      // "Z"
  Colon,  // "+00:00"
};

// UTC text: "2026-12-15T21:30:53.123456Z" is format_rfc3339(t, Fraction::Micros).
std::string format_rfc3339(SystemTime t, Fraction fraction = Fraction::None, Zone zone = Zone::Z);
// The same instant written as local time at `offset` east of UTC ("…T15:27:00-06:00");
// a zero offset is written "+00:00".
std::string format_rfc3339_at(SystemTime t, std::chrono::minutes offset, Fraction fraction = Fraction::None);

// A parsed instant and the offset it was written with.
struct ZonedInstant {
  SystemTime time;
  std::chrono::minutes offset{0};
};

// Errors: "premature end of input", "input contains invalid characters",
// "input is out of range" (a field or the instant itself), "trailing input".
Result<SystemTime> parse_rfc3339(std::string_view text);
Result<ZonedInstant> parse_rfc3339_zoned(std::string_view text);

// UTC calendar date "YYYY-MM-DD".
std::string format_date(SystemTime t);
std::string format_date(std::chrono::sys_days day);
// Same errors as parse_rfc3339.
Result<std::chrono::sys_days> parse_date(std::string_view text);

// A clock time "H:M" (as watches and schedules store business hours) as the time since
// midnight, seconds 0; nothing unless it is one. The text is split at its first ':'; each
// side, trimmed of Unicode white space, must be an unsigned 32-bit number (an optional '+',
// then ASCII digits), hours at most 23 and minutes at most 59. "9:30", " +9 : 30 " and
// "09:30" read 9:30; "24:00", "-1:00", "12", ":30", "12:" and "12:30:00" read nothing.
// An unsigned 32-bit decimal: one optional leading '+', then digits only; none otherwise.
std::optional<std::uint32_t> read_clock_number(std::string_view text);
std::optional<std::chrono::seconds> parse_colon_number(std::string_view text);

}  // namespace vantlecor::base
