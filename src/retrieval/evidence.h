// How much of each vault source an answer prompt quotes: a long text is cut down to a
// character budget by keeping windows around the passages retrieval matched (its anchors) and
// around the question's densest words, joined with "…"; and a prompt's total budget is shared
// among its sources. Pure functions; budgets and sizes count characters (code points).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantlecor::retrieval {

// What kind of question a prompt answers; only `broad` changes how the budget is shared.
enum class QueryShape { single, compound, broad };

// The smallest budget an excerpt or a window is given.
inline constexpr std::size_t kMinEvidenceBudget = 200;

// `full_text` (trimmed) cut to at most `budget` characters (at least 200): whole when it fits;
// else one window per anchor found in it (first exact occurrence) and one around the question's
// densest words when no anchor lies within 200 bytes of them, each widened to its share of the
// budget and snapped to white space within 24 characters, merged where they overlap, joined by
// " … " and marked "…" where the text goes on. Without any anchor found it is the question-
// focused excerpt of the text; an empty text gives the excerpt of its longest anchor (the last
// of equally long ones), or nothing.
std::string materialize_doc_evidence(std::string_view full_text, const std::vector<std::string>& anchors,
                                     std::string_view question, std::size_t budget);

// One budget per source, in the order of `sizes` (each source's length in characters, best
// ranked first). `broad`: an equal share of 200 to 800 each. Otherwise the first
// max(total / 400, 12) sources (at most all) get 200 each, and what is left after a reserve of
// 200 (328 past 12 sources) per served source goes, in rank order, to each up to its size
// capped at 8000; the others get 0.
std::vector<std::size_t> split_evidence_budget(QueryShape shape, std::size_t total,
                                               const std::vector<std::size_t>& sizes);

}  // namespace vantlecor::retrieval
