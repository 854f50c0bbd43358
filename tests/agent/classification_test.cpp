// The classifier's reply read into a verdict (a whole record or none), and the tool catalogue it
// is shown.
#include "agent/classification.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantlecor::agent {
namespace {

using base::Json;

TEST(ParseClassification, EveryKindOfReply) {
  const Classification defaults{};
  const struct {
    std::string name;
    std::string reply;
    std::optional<Classification> expected;
  } cases[] = {
      {"prose and a fence around the object",
       "Sure! Here it is:\n```json\n{\"question_type\": \"person\", \"entities\": [\"Ana\"], \"time_scope\": \"today\", "
       "\"tools_to_call\": [{\"name\": \"search_messages\", \"arguments\": {\"query\": \"Ana\"}}], \"confidence\": "
       "0.9}\n```\nHope that helps.",
       Classification{"person", {"Ana"}, "today", {{"search_messages", Json{{"query", "Ana"}}}}, 0.9f}},
      {"no brace at all", "I cannot classify that.", std::nullopt},
      {"the only closing brace before the first opening one", "} then {", std::nullopt},
      {"the minimal object", R"({"tools_to_call": []})", defaults},
      {"tools_to_call missing", R"({"question_type": "general"})", std::nullopt},
      {"a whole-number confidence", R"({"tools_to_call": [], "confidence": 1})",
       Classification{"", {}, std::nullopt, {}, 1.0f}},
      {"a confidence out of range stays", R"({"tools_to_call": [], "confidence": 3.5})",
       Classification{"", {}, std::nullopt, {}, 3.5f}},
      {"a confidence in quotes", R"({"tools_to_call": [], "confidence": "0.9"})", std::nullopt},
      {"time_scope null", R"({"tools_to_call": [], "time_scope": null})", defaults},
      {"unknown keys holding an object and an array",
       R"({"reasoning": {"a": [1, {"b": null}]}, "notes": [1, 2], "tools_to_call": [], "x": "y"})", defaults},
      {"a question type outside the list", R"({"question_type": "astrology", "tools_to_call": []})",
       Classification{"astrology", {}, std::nullopt, {}, 0.7f}},
      {"a call without arguments", R"({"tools_to_call": [{"name": "search_messages"}]})",
       Classification{"", {}, std::nullopt, {{"search_messages", Json(nullptr)}}, 0.7f}},
      {"a call written as a pair and as a single", R"({"tools_to_call": [["search_documents", {"query": "sale"}], ["read_briefs"]]})",
       Classification{"", {}, std::nullopt,
                      {{"search_documents", Json{{"query", "sale"}}}, {"read_briefs", Json(nullptr)}}, 0.7f}},
      {"a call given as a bare name", R"({"tools_to_call": ["search_messages"]})", std::nullopt},
      {"a call array of three values", R"({"tools_to_call": [["a", {}, 1]]})", std::nullopt},
      {"an empty call array", R"({"tools_to_call": [[]]})", std::nullopt},
      {"arguments holding JSON in a string stay a string",
       R"({"tools_to_call": [{"name": "search_messages", "arguments": "{\"query\": \"x\"}"}]})",
       Classification{"", {}, std::nullopt, {{"search_messages", Json("{\"query\": \"x\"}")}}, 0.7f}},
      {"hostile argument values pass unchanged",
       R"({"tools_to_call": [{"name": "a", "arguments": [1, {"k": [true]}]}, {"name": "b", "arguments": 7}, {"extra": 1, "name": "c", "arguments": {"unknown": {}}}]})",
       Classification{"",
                      {},
                      std::nullopt,
                      {{"a", Json::parse(R"([1, {"k": [true]}])")}, {"b", Json(7)}, {"c", Json{{"unknown", Json::object()}}}},
                      0.7f}},
      {"a name given twice", R"({"tools_to_call": [{"name": "a", "name": "b"}]})", std::nullopt},
      {"a call without a name", R"({"tools_to_call": [{"arguments": {}}]})", std::nullopt},
      {"a known key given twice", R"({"tools_to_call": [], "tools_to_call": []})", std::nullopt},
      {"question_type null", R"({"question_type": null, "tools_to_call": []})", std::nullopt},
      {"an entity that is a number", R"({"entities": ["Ana", 3], "tools_to_call": []})", std::nullopt},
      {"tools_to_call null", R"({"tools_to_call": null})", std::nullopt},
      {"tools_to_call an object", R"({"tools_to_call": {}})", std::nullopt},
      {"two objects one after the other", R"({"tools_to_call": []} {"tools_to_call": []})", std::nullopt},
      {"trailing prose with a pair of braces", R"({"tools_to_call": []} and {that} is all)", std::nullopt},
      {"a trailing comma", R"({"tools_to_call": [],})", std::nullopt},
      {"127 levels of nesting are read", R"({"x": )" + std::string(126, '[') + std::string(126, ']') + R"(, "tools_to_call": []})",
       defaults},
      {"128 levels are refused", R"({"x": )" + std::string(127, '[') + std::string(127, ']') + R"(, "tools_to_call": []})",
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_classification(c.reply), c.expected) << c.name;
}

Json definition(const Json& function) { return Json{{"function", function}, {"type", "function"}}; }

TEST(ToolCatalogue, EveryLineFromItsDefinition) {
  const struct {
    std::string name;
    Json definition;
    std::optional<std::string> line;
  } cases[] = {
      {"the worked example",
       definition({{"name", "web_fetch"},
                   {"description", "Fetch and read the full text of a public web page. Use it when a link matters."},
                   {"parameters",
                    {{"type", "object"},
                     {"properties", {{"url", {{"type", "string"}}}, {"query", {{"type", "string"}}}}},
                     {"required", {"url"}}}}}),
       "- web_fetch(query?, url): Fetch and read the full text of a public web page"},
      {"no name", definition({{"description", "x."}}), std::nullopt},
      {"a name that is no text", definition({{"name", 3}}), std::nullopt},
      {"no function", Json{{"type", "function"}}, std::nullopt},
      {"a function that is no object", Json{{"function", "x"}}, std::nullopt},
      {"not an object", Json::array(), std::nullopt},
      {"no description", definition({{"name", "read_briefs"}}), "- read_briefs(): "},
      {"a description without a full stop, trimmed", definition({{"name", "t"}, {"description", "  Lists things \n"}}),
       "- t(): Lists things"},
      {"a dot inside the first sentence ends it",
       definition({{"name", "t"}, {"description", "Reads notes (e.g. meeting notes) fast."}}), "- t(): Reads notes (e"},
      {"empty properties", definition({{"name", "t"}, {"parameters", {{"properties", Json::object()}}}}), "- t(): "},
      {"properties without required are all optional",
       definition({{"name", "t"}, {"parameters", {{"properties", {{"b", 1}, {"a", 1}}}}}}), "- t(a?, b?): "},
      {"required names not defined, and numbers, add nothing",
       definition({{"name", "t"}, {"parameters", {{"properties", {{"a", 1}}}, {"required", {"zzz", 1, "a"}}}}}),
       "- t(a): "},
      {"byte order of names",
       definition({{"name", "search"},
                   {"parameters",
                    {{"properties", {{"query", 1}, {"min_timestamp", 1}, {"max_timestamp", 1}, {"Zeta", 1}}},
                     {"required", {"query"}}}}}),
       "- search(Zeta?, max_timestamp?, min_timestamp?, query): "},
  };
  for (const auto& c : cases) EXPECT_EQ(tool_catalogue_line(c.definition), c.line) << c.name;
}

TEST(ToolCatalogue, LinesJoinedWithoutTheUnnamed) {
  const std::vector<Json> definitions{definition({{"name", "a"}}), definition({{"description", "no name"}}),
                                      definition({{"name", "b"}, {"description", "Second. More."}})};
  EXPECT_EQ(tool_catalogue(definitions), "- a(): \n- b(): Second");
  EXPECT_EQ(tool_catalogue({}), "");
}

}  // namespace
}  // namespace vantlecor::agent
