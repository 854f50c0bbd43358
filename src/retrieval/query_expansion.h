// The queries one question is searched with: the question itself, then the planner's short
// sub-queries, without near-empty entries and repeats, at most six in all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/plan.h"

namespace vantlecor::retrieval::plan {

inline constexpr std::size_t kMaxPlannedQueries = 6;

// `question` (trimmed by the caller; left out when empty) first, then each sub-query trimmed,
// skipped when shorter than 2 bytes or equal to an entry already kept (ASCII letters compared
// without case), in the plan's order until six entries are kept.
std::vector<std::string> expand_queries(std::string_view question, const StructuredPlan& plan);

}  // namespace vantlecor::retrieval::plan
