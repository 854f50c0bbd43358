// One table of argument values over the search and backlog tools: the forms the decoder takes
// (an object, an array in schema order, nulls for optional keys) and the texts the model reads
// for the ones it refuses. Also each tool's schema as the model reads it.
#include <gtest/gtest.h>

#include <map>

#include "agent/tools/list_messages_awaiting_reply.h"
#include "agent/tools/list_unresolved_threads.h"
#include "agent/tools/search_meeting_transcripts.h"
#include "agent/tools/search_screen_captures.h"
#include "read_tools_support.h"

namespace vantlecor::agent::tools::testing {
namespace {

std::map<std::string, std::shared_ptr<const AgentTool>, std::less<>> four_tools() {
  std::map<std::string, std::shared_ptr<const AgentTool>, std::less<>> out;
  for (auto tool : {search_screen_captures_tool(), search_meeting_transcripts_tool(),
                    list_messages_awaiting_reply_tool(), list_unresolved_threads_tool()})
    out.emplace(std::string(tool->name()), tool);
  return out;
}

TEST_F(ReadToolsTest, ArgumentsOfTheSearchAndBacklogTools) {
  const auto tools = four_tools();
  const std::string ok_result = "ok";
  const std::string invalid = "Invalid arguments: ";
  const std::string screen = "search_screen_captures", meeting = "search_meeting_transcripts",
                    awaiting = "list_messages_awaiting_reply", threads = "list_unresolved_threads";
  struct Case {
    std::string tool;
    std::string arguments;
    std::string outcome;  // "ok" or the whole text the model reads
  };
  const Case cases[] = {
      {screen, R"({"query":"budget"})", ok_result},
      {screen, R"({"query":"budget","min_timestamp":null,"max_timestamp":null,"app_hint":null,"limit":null})",
       ok_result},
      {screen, R"(["budget",null,null,"code",3])", ok_result},
      {screen, R"(["budget"])", ok_result},
      {screen, R"(["budget",null,null,null,3,4])", invalid + "invalid length 6, expected fewer elements in array"},
      {screen, R"([])", invalid + "invalid length 0, expected struct Args with 5 elements"},
      {screen, R"("budget")", invalid + "invalid type: string \"budget\", expected struct Args"},
      {screen, R"(7)", invalid + "invalid type: integer `7`, expected struct Args"},
      {screen, R"({"query":"budget","app":"code"})",
       invalid + "unknown field `app`, expected one of `query`, `min_timestamp`, `max_timestamp`, `app_hint`, "
                 "`limit`"},
      {screen, R"({"app_hint":"code"})", invalid + "missing field `query`"},
      {screen, R"({"query":null})", invalid + "invalid type: null, expected a string"},
      {screen, R"({"query":"budget","limit":5.0})", invalid + "invalid type: floating point `5.0`, expected u32"},
      {screen, R"({"query":"budget","limit":2.5})", invalid + "invalid type: floating point `2.5`, expected u32"},
      {screen, R"({"query":"budget","limit":-1})", invalid + "invalid value: integer `-1`, expected u32"},
      {screen, R"({"query":"budget","limit":4294967296})",
       invalid + "invalid value: integer `4294967296`, expected u32"},
      {screen, R"({"query":"budget","limit":4294967295})", ok_result},
      {meeting, R"({"query":"roadmap","limit":null,"min_timestamp":null,"max_timestamp":null})", ok_result},
      {meeting, R"(["roadmap",null,null,2])", ok_result},
      {meeting, R"({"query":"roadmap","app_hint":"zoom"})",
       invalid + "unknown field `app_hint`, expected one of `query`, `min_timestamp`, `max_timestamp`, `limit`"},
      {meeting, R"({})", invalid + "missing field `query`"},
      {meeting, R"("roadmap")", invalid + "invalid type: string \"roadmap\", expected struct Args"},
      {meeting, R"({"query":"roadmap","limit":2.5})", invalid + "invalid type: floating point `2.5`, expected u32"},
      {meeting, R"({"query":"roadmap","limit":-1})", invalid + "invalid value: integer `-1`, expected u32"},
      {awaiting, R"({})", ok_result},
      {awaiting, R"({"limit":null})", ok_result},
      {awaiting, R"([2])", ok_result},
      {awaiting, R"([2,3])", invalid + "invalid length 2, expected fewer elements in array"},
      {awaiting, R"({"limit":5,"since":"x"})", invalid + "unknown field `since`, expected `limit`"},
      {awaiting, R"("all")", invalid + "invalid type: string \"all\", expected struct Args"},
      {awaiting, R"({"limit":5.0})", invalid + "invalid type: floating point `5.0`, expected u32"},
      {threads, R"({"limit":2.5})", invalid + "invalid type: floating point `2.5`, expected u32"},
      {threads, R"({"limit":-1})", invalid + "invalid value: integer `-1`, expected u32"},
      {threads, R"({"limit":"5"})", invalid + "invalid type: string \"5\", expected u32"},
      {threads, R"({"query":"x"})", invalid + "unknown field `query`, expected `limit`"},
      {threads, R"(null)", invalid + "invalid type: null, expected struct Args"},
  };
  const auto before = test::vault_change_counter(*vault_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments);
    auto result = call(*tools.at(c.tool), c.arguments);
    if (c.outcome == ok_result) {
      EXPECT_TRUE(result.has_value()) << result.error().text();
    } else {
      ASSERT_FALSE(result.has_value()) << base::compact(*result);
      EXPECT_EQ(result.error().text(), c.outcome);
    }
  }
  EXPECT_EQ(test::vault_change_counter(*vault_), before);
}

TEST(SearchAndBacklogSchemas, WrittenInKeyOrderWithTheirLimits) {
  const auto tools = four_tools();
  const std::string window =
      R"("max_timestamp":{"description":"End of time range )"
      "\u2014"
      R"( RFC 3339 / ISO 8601 UTC timestamp, e.g. '2026-05-14T23:59:59Z'. Optional. Inclusive.","type":"string"},)"
      R"("min_timestamp":{"description":"Start of time range )"
      "\u2014"
      R"( RFC 3339 / ISO 8601 UTC timestamp, e.g. '2026-05-07T00:00:00Z'. Optional. Inclusive.","type":"string"},)";
  const std::map<std::string, std::string> schemas = {
      {"search_screen_captures",
       R"({"additionalProperties":false,"properties":{"app_hint":{"description":"Substring on app name (e.g. )"
       R"('msedge', 'Code', 'Slack'). Narrows results to that app's captures.","type":"string"},"limit":{)"
       R"("description":"Max captures to return (default 8, max 25).","maximum":25,"minimum":1,"type":"integer"},)" +
           window +
           R"("query":{"description":"Keyword or short phrase )"
           "\u2014"
           R"( names, IDs, distinctive words.","type":"string"}},"required":["query"],"type":"object"})"},
      {"search_meeting_transcripts",
       R"({"additionalProperties":false,"properties":{"limit":{"description":"Max transcripts to return )"
       R"((default 6, max 20).","maximum":20,"minimum":1,"type":"integer"},)" +
           window +
           R"("query":{"description":"Keyword or phrase )"
           "\u2014"
           R"( names, decisions, distinctive words.","type":"string"}},"required":["query"],"type":"object"})"},
      {"list_messages_awaiting_reply",
       R"({"additionalProperties":false,"properties":{"limit":{"description":"Max messages (default 15, max 50).",)"
       R"("maximum":50,"minimum":1,"type":"integer"}},"type":"object"})"},
      {"list_unresolved_threads",
       R"({"additionalProperties":false,"properties":{"limit":{"description":"Max threads (default 15, max 50).",)"
       R"("maximum":50,"minimum":1,"type":"integer"}},"type":"object"})"},
  };
  for (const auto& [name, schema] : schemas) EXPECT_EQ(base::compact(tools.at(name)->parameters()), schema) << name;
}

}  // namespace
}  // namespace vantlecor::agent::tools::testing
