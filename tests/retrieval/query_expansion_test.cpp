#include "retrieval/query_expansion.h"

#include <gtest/gtest.h>

namespace vantlecor::retrieval::plan {
namespace {

StructuredPlan with_subqueries(std::vector<std::string> subqueries) {
  StructuredPlan plan;
  plan.semantic_subqueries = std::move(subqueries);
  return plan;
}

TEST(ExpandQueries, QuestionFirstThenDistinctSubqueries) {
  struct Case {
    const char* name;
    std::string question;
    std::vector<std::string> subqueries;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"nothing", "", {}, {}},
      {"eight distinct: the first five",
       "q",
       {"a1", "b2", "c3", "d4", "e5", "f6", "g7", "h8"},
       {"q", "a1", "b2", "c3", "d4", "e5"}},
      {"question again in other ASCII case", "Truck Sale", {"truck sale", "vehicle"}, {"Truck Sale", "vehicle"}},
      {"accented letter case differs", "\u00c9t\u00e9", {"\u00e9t\u00e9"}, {"\u00c9t\u00e9", "\u00e9t\u00e9"}},
      {"short and blank skipped, not counted",
       "q",
       {"x", "", "   ", "a1", "b2", "c3", "d4", "e5", "f6"},
       {"q", "a1", "b2", "c3", "d4", "e5"}},
      {"trimmed, repeats skipped wherever",
       "q",
       {"  receipt ", "RECEIPT", "invoice", "Receipt"},
       {"q", "receipt", "invoice"}},
      {"no question", "", {"ab", "cd"}, {"ab", "cd"}},
      {"one-letter question kept", "a", {"a"}, {"a"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(expand_queries(c.question, with_subqueries(c.subqueries)), c.expected) << c.name;
  EXPECT_TRUE(expand_queries("", StructuredPlan::empty()).empty());
}

}  // namespace
}  // namespace vantlecor::retrieval::plan
