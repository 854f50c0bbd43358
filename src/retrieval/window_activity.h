// What was on the user's screen during a span, from the raw record: the newest content items
// of the span that carry a fair amount of text, leaving out whatever came from AI chat tools
// so that such text never returns as evidence about the user's work.
#pragma once

#include <optional>
#include <vector>

#include "retrieval/candidate.h"
#include "retrieval/steps.h"

namespace vantlecor::retrieval {

// The 40 newest items of [min, max] (max absent: now) with at least 80 characters, less the
// AI chat applications and surfaces, ranked without gaps and labelled "window-activity"
// (score 1 / (rank + 60)); an empty title reads "Activity". Without a lower bound nothing is
// read. A failed read ("retrieve_window_activity: storage error" or "... join error") gives
// none.
std::vector<RetrievalCandidate> retrieve_window_activity(const std::optional<TimeWindow>& window,
                                                         const StorageSources& sources);

}  // namespace vantlecor::retrieval
