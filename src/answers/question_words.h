// What a question says without a model: the first relative time phrase it uses ("yesterday",
// "this week", "lately" ...) as a concrete window, and the capitalised words that may name
// people, places or things.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace vantlecor::answers {

// A resolved window: RFC 3339 UTC bounds written with "+00:00" (a fraction only when the
// instant has one), and its whole hours, 1 to 168.
struct TimeWindowArgs {
  std::string min_timestamp;
  std::string max_timestamp;
  std::uint32_t window_hours = 1;
  bool operator==(const TimeWindowArgs&) const = default;
};

// The window of the first phrase group the lower-cased question contains, at `clock`'s present
// in the process's time zone; none without a phrase, or when today's local midnight is skipped
// or repeated by a clock change. Weeks start on Sunday.
std::optional<TimeWindowArgs> resolve_relative_time_phrase(std::string_view question, const base::Clock& clock);

// The question's capitalised words that are not question or command words, in order of first
// appearance, each once: a word is a run of letters and digits, starts upper-case, has a
// lower-case letter and is at least two bytes long.
std::vector<std::string> extract_capitalized_entities(std::string_view question);

}  // namespace vantlecor::answers
