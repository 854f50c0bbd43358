// What the user was doing at one moment or across a span, written out from the activity
// timeline as fixed texts the answer prompt takes as ground truth. No model is involved: plain
// text over the timeline's records, times in the machine's local zone with English names.
// Pure apart from the local zone.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "storage/activity_records.h"

namespace vantlecor::retrieval {

inline constexpr std::size_t kRangeAnswerMaxRuns = 12;

// The application name as shown: every trailing lower-case ".exe" removed.
std::string display_app_name(std::string_view app_name);

// "At 3:05 PM on Tue Mar 4 the user was in …", the window, the card or segment, else the
// applications around the instant; nothing when the instant does not parse or nothing is known.
std::optional<std::string> activity_moment_answer(const storage::ActivityAtInstant& at);

// The applications and windows that held focus in [start, end), adjacent sessions of one
// application folded into one line, at most 12 lines; nothing without sessions or when a bound
// does not parse.
std::optional<std::string> activity_range_answer(std::span<const storage::FocusSessionRow> sessions,
                                                 std::string_view start, std::string_view end);

}  // namespace vantlecor::retrieval
