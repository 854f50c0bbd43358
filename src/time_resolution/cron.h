// Cron texts on the local clock: the stored five-field form (Sunday 0 or 7) rewritten into the
// evaluator's form (seconds first, Sunday 1), checked, and the next firing after a moment.
// The evaluator is our own: no Debian package evaluates cron for C++. Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantlecor::time_resolution {

// The evaluator's form of a stored text: fields joined by single spaces, the day-of-week field
// of a five-, six- or seven-field text renumbered (n mod 7) + 1, and "0 " put in front of a
// five-field text. Other texts are only re-joined. Never fails.
std::string cron_normalize(std::string_view cron);

// "Couldn't parse cron expression: {message}".
base::Error cron_parse_error(std::string_view message);

// Success, or cron_parse_error with what is wrong with the text.
base::Status cron_validate(std::string_view cron);

// The first local wall-clock time strictly after `after` (Unix seconds) that matches every
// field, as Unix seconds. A time the clocks skip fires once at the first instant after the
// gap; a time they pass twice fires once, at its earlier instant. Errors: cron_parse_error,
// "Invalid `after` unix timestamp: {after}", "Cron expression has no future occurrence".
base::Result<std::int64_t> cron_next_after(std::string_view cron, std::int64_t after);

}  // namespace vantlecor::time_resolution
