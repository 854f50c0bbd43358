// The rerank that turns a question's fused candidates into the short list its answer is built
// from: each candidate is rescored by the question's rare words (in its title thrice as much as
// in its text), by how recent it is, by the application in use, by its kind, its urgency and
// the asked span; digests, promotions and sign-in notices sink unless the question is about
// them. Then near-duplicates, a fourth item of one source and (for a question's phrasings) a
// kind's excess share step back to the end, and items inside the asked span are pulled into
// the top. Pure CPU work over what it is given. Logs under
// "vantlecor_desktop_lib::retrieval::rerank".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/candidate.h"

namespace vantlecor::retrieval {

inline constexpr std::string_view kRerankTarget = "vantlecor_desktop_lib::retrieval::rerank";
inline constexpr std::size_t kRerankTextChars = 4000;

struct RerankContext {
  std::optional<std::string> current_app;  // matched against a candidate's origin, ASCII case ignored
  std::optional<std::string> now;          // RFC 3339
  std::optional<TimeWindow> window;
  bool quota_mode = false;  // the type share cap and the in-window rescue
};

// The question's words that weigh: its content words (stop words and one-letter words gone),
// lower-cased, in order, repeats kept.
std::vector<std::string> query_terms(std::string_view query);

// Editor and browser chrome read off the screen rather than content: a "devtools" or
// "developer tools" title, or a chrome phrase ("type here to search") in a text of under 8
// words or of mostly repeated words.
bool rerank_is_ui_chrome(std::string_view title, std::string_view text);

// A message or inbox item that is a digest, promotion, receipt, sign-in or delivery notice.
bool rerank_is_digest(std::string_view source_type, std::string_view title, std::string_view text);

// The product of the candidate's boost factors: chrome 0.45, an active task 1.4, recency 4.0
// (under a minute) down to 0.7 (30 days or more), the current application 1.5, its kind and
// the window, its interruption level.
float rerank_boost_factor(const RetrievalCandidate& candidate, const RerankContext& context);

// Reorders in place, moving demoted candidates to the end in order: near-duplicates (word sets
// of 12 or more words with a Jaccard ratio of at least 0.82), a source's fourth and later
// items, and with quota mode a kind beyond max(3, ceil(0.4 × top_k)) and too few in-window
// items within the first top_k. Removes nothing.
void rerank_candidates(std::vector<RetrievalCandidate>& candidates, std::uint32_t top_k, const RerankContext& context);

// The reranked list, at most `top_k` long, best first. Unparsable times give the recency
// factor 1 and never count as in the window.
std::vector<RetrievalCandidate> rerank_stage(std::string query, std::vector<RetrievalCandidate> candidates,
                                             RerankContext context, std::uint32_t top_k);

}  // namespace vantlecor::retrieval
