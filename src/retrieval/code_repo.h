// The code side of a question about a span of time: the repository activity (commits) the
// git tracker stored in the vault within the span, newest first.
#pragma once

#include <optional>
#include <vector>

#include "retrieval/candidate.h"
#include "retrieval/steps.h"

namespace vantlecor::retrieval {

// The 12 newest "CodeRepo" items in the window (both bounds needed, compared as text), each a
// candidate labelled "code-repo-today" scored 1 / (rank + 60), with the origin "git" and the
// title "git commit" when it has none. Unarmed, or a bound missing: nothing is read. A failed
// read ("retrieve_code_repo_today: storage error" or "... join error") gives none.
std::vector<RetrievalCandidate> retrieve_code_repo_today(bool armed, const std::optional<TimeWindow>& window,
                                                         const StorageSources& sources);

}  // namespace vantlecor::retrieval
