#include "retrieval/query_expansion.h"

#include <algorithm>

#include "base/text.h"

namespace vantlecor::retrieval::plan {

std::vector<std::string> expand_queries(std::string_view question, const StructuredPlan& plan) {
  std::vector<std::string> queries;
  if (!question.empty()) queries.emplace_back(question);
  for (const auto& subquery : plan.semantic_subqueries) {
    if (queries.size() >= kMaxPlannedQueries) break;
    const std::string_view trimmed = base::trim_unicode(subquery);
    if (trimmed.size() < 2) continue;
    const bool repeat =
        std::ranges::any_of(queries, [&](const std::string& q) { return base::ascii_iequals(q, trimmed); });
    if (!repeat) queries.emplace_back(trimmed);
  }
  return queries;
}

}  // namespace vantlecor::retrieval::plan
