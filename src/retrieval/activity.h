// What the user was doing during a span, from the distilled work journal: the activity cards
// (a few hours of work each) that overlap it, or, when no usable card does, its half-hour
// activity segments with the runs that continue one piece of work merged. At most 30, the
// most salient first.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/candidate.h"
#include "retrieval/steps.h"
#include "storage/activity_records.h"

namespace vantlecor::retrieval {

// The words of a summary: maximal runs of Unicode letters and digits, lower-cased, each once.
std::set<std::string> summary_word_set(std::string_view summary);

// Segments sorted by start, with each one folded into the run before it when both name the
// same application (ASCII case ignored; an empty name never absorbs), it starts between 179 s
// before and 3,659 s after the run's end, and their summaries share at least 0.4 of their
// words. A run keeps its first member's start and bucket, adds up the active time, ends where
// its last member ends, and shows the summary, detail and entities of its most salient member
// (the earliest among equals).
std::vector<storage::ActivitySegmentRow> merge_adjacent_segments(std::vector<storage::ActivitySegmentRow> segments);

// From [min, max] (max absent: now; min absent: nothing read). Over a span of 37 hours or
// more, items of salience under 35 stay only with 15 minutes of active time. Cards of the
// category "Idle" or with a blank title are dropped; a failed card read counts, silently, as
// no card. Cards score "activity-cards", segments "activity-timeline", each 1 + salience / 100
// (salience clamped to 0..100). A failed segment read ("retrieve_activity_segments: storage
// error" or "... join error") gives none.
std::vector<RetrievalCandidate> retrieve_activity_segments(const std::optional<TimeWindow>& window,
                                                           const StorageSources& sources);

}  // namespace vantlecor::retrieval
