// The two ways the rest of the program asks for evidence. A planned question searches with all
// its phrasings at once, merges what they found (the first phrasing weighing 1.1, the others
// 1.0, an item found twice summing both), keeps the best 200 and has them reranked against
// the whole question. A briefing asks its one fixed question the same way, without the share
// cap and in-window rescue of the rerank. Both block and never fail: a failing retriever only
// shortens the list (a fault raised inside the rerank itself still reaches the caller).
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread_pool.h"
#include "retrieval/candidate.h"
#include "retrieval/rerank.h"
#include "retrieval/router.h"

namespace vantlecor::retrieval {

inline constexpr float kPrimaryQueryWeight = 1.1f;
inline constexpr std::size_t kRerankInputCap = 200;
inline constexpr long long kSlowRerankMs = 150;
inline constexpr std::uint32_t kBriefingLimit = 10;
inline constexpr std::uint32_t kBriefingWindowLimit = 20;

// `stage` over the candidates on a free worker of `pool` (or here), awaited. A fault inside
// the stage is raised again here. Once `stop` is requested it logs "rerank task cancelled —
// returning no candidates" and gives none; a stage already running finishes and is dropped.
std::vector<RetrievalCandidate> rerank_on_blocking_pool(base::ThreadPool& pool,
                                                        std::vector<RetrievalCandidate> candidates,
                                                        RerankContext context, std::string_view question,
                                                        std::uint32_t final_limit, std::stop_token stop = {},
                                                        const RerankStage& stage = rerank_stage);

struct AggregatedCandidates {
  std::vector<RetrievalCandidate> candidates;
  std::size_t aggregated_count = 0;  // unique ids before the cut to 200
};

// The phrasings' lists as one, in phrasing order: each candidate scored by the sum of
// 1 / (rank + 60) over its hits (its own score without hits), × 1.1 for the first phrasing;
// an id seen again adds its score and hits to the first. Over 200 unique, the 200 best stay
// (equal scores in the order first seen); otherwise the order is the order first seen.
AggregatedCandidates aggregate_subquery_lists(std::vector<std::vector<RetrievalCandidate>> lists);

// Every sub-query searched at once (each a copy of `request` with its text as query and
// phrase, the later ones secondary), merged, and reranked against `question` with the share
// cap and in-window rescue, at most `final_limit` long. No sub-queries: none, nothing logged.
// Once `stop` is requested it returns without waiting.
std::vector<RetrievalCandidate> retrieve_multi_query(const RetrievalRequest& request,
                                                     const std::vector<std::string>& subqueries,
                                                     std::string_view question, const RetrievalSources& sources,
                                                     std::uint32_t final_limit, std::stop_token stop = {});

// The request's own query searched and reranked: at most 20 with a window bound, else 10.
std::vector<RetrievalCandidate> retrieve_for_briefing(const RetrievalRequest& request, const RetrievalSources& sources,
                                                      std::stop_token stop = {});

}  // namespace vantlecor::retrieval
