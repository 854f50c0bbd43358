// Recorded meetings in a question's evidence: the three most recent transcripts when the
// question speaks of a meeting, and the transcripts inside its span. The recent ones rank well
// above the windowed ones, and a transcript both lists hold comes once, with both hits.
#pragma once

#include <optional>
#include <vector>

#include "retrieval/candidate.h"
#include "retrieval/steps.h"

namespace vantlecor::retrieval {

// Recent transcripts (with `include_recent`) score 2.0, 1.9 and 1.8 ("meeting-recent"); the
// 8 newest of the window score 1 / (rank + 60) ("meeting-today"); only transcripts of at least
// 200 characters count. A window with only its upper bound starts at the empty text (every
// time passes); one with only its lower bound runs up to now. Each list fails on its own with
// its warning ("retrieve_meeting_transcripts: recency storage error", "... recency join
// error", "... windowed storage error", "... windowed join error"). Highest score first;
// equal scores keep the order in which they were first found.
std::vector<RetrievalCandidate> retrieve_meeting_transcripts(bool armed, bool include_recent,
                                                             const std::optional<TimeWindow>& window,
                                                             const StorageSources& sources);

}  // namespace vantlecor::retrieval
