// A planned question's sources, in the order an answer quotes them: the user's personal facts,
// then the retrieval core's candidates under the plan (with the exact timeline answer first for
// a question about what the user was doing at a moment or across a span, and a provenance note
// on every channel message), and, when an upcoming period found nothing at all, one source
// saying so. Stages run one after another on the caller's thread; each storage read is one step
// of the retrievers' runner. Never fails. Logs to "vantlecor_desktop_lib::commands::inference".
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/candidate.h"
#include "retrieval/query_planner.h"
#include "retrieval/router.h"

namespace vantlecor::retrieval {

inline constexpr std::string_view kInferenceTarget = "vantlecor_desktop_lib::commands::inference";
inline constexpr std::uint32_t kEvidenceLimit = 25;
inline constexpr std::uint32_t kWindowEvidenceLimit = 40;
inline constexpr std::uint32_t kRangeLookupSessions = 64;

// 40 when the planned window has a bound, else 25: the candidates asked of retrieval.
std::uint32_t evidence_limit(const PlannedQuery& planned);

// The planned window as the retrievers take it.
std::optional<TimeWindow> time_window_of(const std::optional<plan::ResolvedSpan>& span);

// The request every sub-query starts from: the current application for the rerank, the window
// and day window, the cloud address only when the cloud is enabled and the address is set, the
// source types as the kinds, the activity timeline when armed, the segments off with the
// timeline. No high-sensitivity exclusion; the entry marks the later phrasings secondary.
RetrievalRequest context_request(const std::optional<std::vector<std::string>>& source_types,
                                 const PlannedQuery& planned, bool cloud_enabled, bool disable_timeline,
                                 bool activity_armed);

// Whether the exact timeline answers are tried: a recap phrase, a plan of 1 to 6 kinds with
// capture among them, or an activity-recap focus (a mixed one does not count).
bool timeline_lookups_allowed(const PlannedQuery& planned);

// The exact timeline answers as pool entries: "moment:<instant>" and "range:<min>..<max>",
// source "StructuredAnswer", one hit of rank 1 and score 1.0.
RetrievalCandidate moment_answer_candidate(const std::string& moment, std::string text);
RetrievalCandidate range_answer_candidate(const std::string& min, const std::string& max, std::string text);

// The question's sources, possibly none. `sources` holds the vault, the embedding model, the
// cloud feed's access and where the work runs; `source_types` restricts the kinds searched.
// Once `stop` is requested it returns none without starting another stage.
std::vector<ContextSource> execute_rag_retrieval(const std::optional<std::vector<std::string>>& source_types,
                                                 const PlannedQuery& planned, const RetrievalSources& sources,
                                                 bool cloud_enabled, bool disable_timeline, std::stop_token stop = {});

}  // namespace vantlecor::retrieval
