// Whether a run's pre-fanned results all came back empty: "count" first, then the list
// members in their order, and anything unrecognised counted as content.
#include "agent/empty_results.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantlecor::agent {
namespace {

// One outcome per text: a result parsed from it, or (for none) a call that failed.
std::vector<PrefanResult> outcomes(const std::vector<std::optional<std::string>>& results) {
  std::vector<PrefanResult> out;
  for (const auto& result : results) {
    PrefanResult r{.id = "prefan-" + std::to_string(out.size()), .name = "tool", .arguments = base::Json::object(),
                   .output = std::unexpected(std::string("Tool execution failed: boom"))};
    if (result) r.output = base::Json::parse(*result);
    out.push_back(std::move(r));
  }
  return out;
}

TEST(ToolResultsItemCount, EveryCaseOfTheRule) {
  const std::optional<std::string> failed;
  struct Case {
    const char* what;
    std::vector<std::optional<std::string>> results;
    bool empty;
  };
  const Case cases[] = {
      {"no outcomes", {}, true},
      {"every call failed", {failed, failed}, true},
      {"count 0 decides before a full list", {R"({"count":0,"captures":[{"title":"x"}]})"}, true},
      {"count 3", {R"({"count":3})"}, false},
      {"a negative count is ignored", {R"({"count":-1,"messages":[]})"}, true},
      {"a fractional count alone is content", {R"({"count":2.0})"}, false},
      {"a text count is ignored", {R"({"count":"0","notes":[1]})"}, false},
      {"a null count is ignored", {R"({"count":null,"events":[]})"}, true},
      {"a text list is skipped for the next", {R"({"notes":"none","messages":[]})"}, true},
      {"the first array decides", {R"({"messages":[],"documents":[1]})"}, true},
      {"a full list", {R"({"transcripts":[{"title":"Standup"}]})"}, false},
      {"results", {R"({"results":[]})"}, true},
      {"contacts", {R"({"contacts":[{"id":1}]})"}, false},
      {"commitments that are no array", {R"({"commitments":"none"})"}, false},
      {"commitments that are no array after an empty list", {R"({"notes":[],"commitments":"x"})"}, true},
      {"no list member at all", {R"({"contact":{"name":"A"}})"}, false},
      {"an empty object", {R"({})"}, false},
      {"an array", {R"([])"}, false},
      {"a text", {R"("nothing found")"}, false},
      {"a failed call among empty results", {failed, R"({"count":0})", R"({"captures":[]})"}, true},
      {"empty then full", {R"({"count":0})", R"({"count":1})"}, false},
      {"full then empty", {R"({"count":1})", R"({"count":0})"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto list = outcomes(c.results);
    EXPECT_EQ(tool_results_item_count(list), c.empty);
  }
}

}  // namespace
}  // namespace vantlecor::agent
