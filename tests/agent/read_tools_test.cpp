// What the twelve read tools share: their schemas as the model reads them, one table of bad
// and odd arguments over all of them with the texts the model reads back, and the vault left
// exactly as it was by every call.
#include <map>
#include <string>

#include "agent/tools/read_tools.h"
#include "read_tools_support.h"

namespace vantlecor::agent::tools::testing {
namespace {

std::map<std::string, std::shared_ptr<const AgentTool>, std::less<>> tools_by_name() {
  std::map<std::string, std::shared_ptr<const AgentTool>, std::less<>> out;
  for (auto& tool : vault_read_tools()) out.emplace(std::string(tool->name()), tool);
  return out;
}

std::size_t count_of(std::string_view text, std::string_view piece) {
  std::size_t n = 0;
  for (auto at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

TEST(ReadToolSchemas, WrittenOutInSortedOrderWithTheirLimitsAndDashes) {
  const auto tools = tools_by_name();
  ASSERT_EQ(tools.size(), 12u);
  ASSERT_TRUE(agent_tool_registry_new(vault_read_tools()));
  // The em dashes the descriptions carry (the model reads U+2014, never a hyphen in its place).
  const std::map<std::string, std::size_t, std::less<>> dashes = {
      {"activity_at", 0},
      {"list_calendar", 0},
      {"list_open_commitments", 2},
      {"list_recent_documents", 1},
      {"list_recent_meetings", 1},
      {"read_briefs", 1},
      {"recall_about_contact", 0},
      {"recall_about_user", 0},
      {"recent_focus", 1},
      {"search_contacts", 0},
      {"search_episodic_summaries", 2},
      {"search_messages", 0},
  };
  for (const auto& [name, tool] : tools) {
    SCOPED_TRACE(name);
    const std::string schema = base::compact(tool->parameters());
    EXPECT_TRUE(schema.starts_with(R"({"additionalProperties":false,"properties":{)")) << schema;
    EXPECT_TRUE(schema.ends_with(R"("type":"object"})")) << schema;
    EXPECT_EQ(count_of(tool->description(), "\u2014"), dashes.at(name));
    EXPECT_EQ(count_of(tool->description(), " - "), 0u);
  }
  const std::pair<const char*, const char*> schemas[] = {
      {"search_contacts",
       R"({"additionalProperties":false,"properties":{"limit":{"description":"Max contacts to return (default 8, )"
       R"(max 25).","maximum":25,"minimum":1,"type":"integer"},"query":{"description":"Name or email substring )"
       R"((case-insensitive).","type":"string"}},"required":["query"],"type":"object"})"},
      {"activity_at",
       R"({"additionalProperties":false,"properties":{"instant":{"description":"RFC3339 timestamp of the moment )"
       R"((e.g. 2026-07-07T15:27:00-06:00).","type":"string"}},"required":["instant"],"type":"object"})"},
      {"recall_about_contact",
       R"({"additionalProperties":false,"properties":{"contact_name":{"description":"Name or email substring )"
       R"((case-insensitive). Used when identity_id isn't known. Resolves to the first match.","type":"string"},)"
       R"("identity_id":{"description":"Local identity id from search_contacts results. Preferred over )"
       R"(contact_name when known.","type":"integer"},"message_limit":{"description":"Max recent messages to )"
       R"(include (default 8, max 25).","maximum":25,"minimum":1,"type":"integer"}},"type":"object"})"},
      {"list_recent_documents",
       R"({"additionalProperties":false,"properties":{"limit":{"description":"Max documents to return (default 15, )"
       R"(max 50).","maximum":50,"minimum":1,"type":"integer"},"window_days":{"description":"Days back from now )"
       R"((default 7, max 90).","maximum":90,"minimum":1,"type":"integer"}},"type":"object"})"},
      {"search_episodic_summaries",
       "{\"additionalProperties\":false,\"properties\":{\"exclude_sensitive\":{\"description\":\"Skip "
       "HIGH-sensitivity memories. Default false. Useful when drafting outbound content where leak risk is "
       "higher.\",\"type\":\"boolean\"},\"limit\":{\"description\":\"Max memories to return (default 10, max "
       "30).\",\"maximum\":30,\"minimum\":1,\"type\":\"integer\"},\"max_timestamp\":{\"description\":\"End of time "
       "range \u2014 RFC 3339 / ISO 8601 UTC timestamp, e.g. '2026-05-14T23:59:59Z'. Optional. "
       "Inclusive.\",\"type\":\"string\"},\"min_timestamp\":{\"description\":\"Start of time range \u2014 RFC 3339 / "
       "ISO 8601 UTC timestamp, e.g. '2026-05-07T00:00:00Z'. Optional. Inclusive.\",\"type\":\"string\"},"
       "\"query\":{\"description\":\"Keyword or phrase to match.\",\"type\":\"string\"}},\"required\":[\"query\"],"
       "\"type\":\"object\"}"},
  };
  for (const auto& [name, schema] : schemas) EXPECT_EQ(base::compact(tools.at(name)->parameters()), schema) << name;
}

TEST_F(ReadToolsTest, BadAndOddArgumentsOverEveryToolAndNoCallWrites) {
  const std::int64_t person =
      must(test::seed_person(*vault_, {.name = "Ann Lee", .email = "ann@firm.example", .contact_id = "c-ann"}));
  ASSERT_TRUE(test::seed_note(*vault_, "Ann runs the Oslo office", kNow - 1h, "c-ann"));
  const auto message = test::seed_message("m1", at(-1h), "Figures for Oslo", person);
  ASSERT_TRUE(test::seed_sync(*vault_, {.messages = std::span(&message, 1)}, clock_));
  ASSERT_TRUE(test::seed_brief(*vault_, "About Me", "I run a bakery.", true, true, at(-24h)));
  const auto tools = tools_by_name();
  const std::string mib(1 << 20, 'q');
  const std::string ok_result = "ok";

  // The outcome of each call: "ok", or the start of the text the model reads.
  struct Case {
    const char* tool;
    std::string arguments;
    std::string outcome;
  };
  const std::string invalid = "Invalid arguments: ";
  const std::string fewer = invalid + "invalid length 3, expected fewer elements in array";
  const Case cases[] = {
      // A member that is not in the schema.
      {"search_messages", R"({"bogus":1})",
       invalid + "unknown field `bogus`, expected one of `query`, `channel`, `sender`, `min_timestamp`, "
                 "`max_timestamp`, `limit`"},
      {"search_contacts", R"({"query":"a","bogus":1})", invalid + "unknown field `bogus`, expected `query` or `limit`"},
      {"search_episodic_summaries", R"({"query":"a","bogus":1})",
       invalid + "unknown field `bogus`, expected one of `query`, `exclude_sensitive`, `min_timestamp`, "
                 "`max_timestamp`, `limit`"},
      {"read_briefs", R"({"bogus":1})", invalid + "unknown field `bogus`, expected `title_hint`"},
      {"recall_about_contact", R"({"identity_id":1,"bogus":1})",
       invalid + "unknown field `bogus`, expected one of `identity_id`, `contact_name`, `message_limit`"},
      {"recall_about_user", R"({"bogus":1})", invalid + "unknown field `bogus`, expected `topic_hint` or `limit`"},
      {"list_open_commitments", R"({"bogus":1})", invalid + "unknown field `bogus`, expected `due_before` or `limit`"},
      {"activity_at", R"({"instant":"x","bogus":1})", invalid + "unknown field `bogus`, expected `instant`"},
      {"list_calendar", R"({"bogus":1})",
       invalid + "unknown field `bogus`, expected one of `min_timestamp`, `max_timestamp`, `keyword`, `limit`"},
      {"recent_focus", R"({"bogus":1})", invalid + "unknown field `bogus`, expected `window_hours`"},
      {"list_recent_meetings", R"({"bogus":1})", invalid + "unknown field `bogus`, expected `window_days` or `limit`"},
      {"list_recent_documents", R"({"bogus":1})", invalid + "unknown field `bogus`, expected `window_days` or `limit`"},
      // The array form: too short for a required field, too long, or just right.
      {"search_contacts", R"([])", invalid + "invalid length 0, expected struct Args with 2 elements"},
      {"search_episodic_summaries", R"([])", invalid + "invalid length 0, expected struct Args with 5 elements"},
      {"activity_at", R"([])", invalid + "invalid length 0, expected struct Args with 1 element"},
      {"search_messages", R"([null,null,null,null,null,null,null])",
       invalid + "invalid length 7, expected fewer elements in array"},
      {"read_briefs", R"([null,null,null])", fewer},
      {"recall_about_user", R"([null,null,null])", fewer},
      {"list_open_commitments", R"([null,null,null])", fewer},
      {"list_calendar", R"([null,null,null,null,null])",
       invalid + "invalid length 5, expected fewer elements in array"},
      {"recent_focus", R"([null,null,null])", fewer},
      {"list_recent_meetings", R"([null,null,null])", fewer},
      {"list_recent_documents", R"([null,null,null])", fewer},
      {"search_messages", R"([])", ok_result},
      {"search_contacts", R"(["ann",3])", ok_result},
      {"recall_about_contact", R"([null,"ann"])", ok_result},
      // Limits that are negative, fractional or text.
      {"search_messages", R"({"limit":-1})", invalid + "invalid value: integer `-1`, expected u32"},
      {"search_contacts", R"({"query":"a","limit":1.5})", invalid + "invalid type: floating point `1.5`, expected u32"},
      {"search_episodic_summaries", R"({"query":"a","limit":"5"})",
       invalid + "invalid type: string \"5\", expected u32"},
      {"recall_about_contact", R"({"identity_id":1,"message_limit":-3})",
       invalid + "invalid value: integer `-3`, expected u32"},
      {"recall_about_user", R"({"limit":2.5})", invalid + "invalid type: floating point `2.5`, expected u32"},
      {"list_open_commitments", R"({"limit":"ten"})", invalid + "invalid type: string \"ten\", expected u32"},
      {"list_calendar", R"({"limit":-1})", invalid + "invalid value: integer `-1`, expected u32"},
      {"recent_focus", R"({"window_hours":1.5})", invalid + "invalid type: floating point `1.5`, expected u32"},
      {"list_recent_meetings", R"({"limit":-1})", invalid + "invalid value: integer `-1`, expected u32"},
      {"list_recent_documents", R"({"window_days":"7"})", invalid + "invalid type: string \"7\", expected u32"},
      // Null for every optional field is the field left out.
      {"search_messages",
       R"({"query":null,"channel":null,"sender":null,"min_timestamp":null,"max_timestamp":null,"limit":null})",
       ok_result},
      {"search_contacts", R"({"query":"ann","limit":null})", ok_result},
      {"search_episodic_summaries", R"({"query":"oslo","min_timestamp":null,"max_timestamp":null,"limit":null})",
       ok_result},
      {"read_briefs", R"({"title_hint":null})", ok_result},
      {"recall_about_contact", R"({"identity_id":1,"contact_name":null,"message_limit":null})", ok_result},
      {"recall_about_user", R"({"topic_hint":null,"limit":null})", ok_result},
      {"list_open_commitments", R"({"due_before":null,"limit":null})", ok_result},
      {"list_calendar", R"({"min_timestamp":null,"max_timestamp":null,"keyword":null,"limit":null})", ok_result},
      {"recent_focus", R"({"window_hours":null})", ok_result},
      {"list_recent_meetings", R"({"window_days":null,"limit":null})", ok_result},
      {"list_recent_documents", R"({"window_days":null,"limit":null})", ok_result},
      // A blank required text.
      {"search_contacts", R"({"query":" \n "})", invalid + "query must not be empty"},
      {"search_episodic_summaries", R"({"query":""})", invalid + "query must not be empty"},
      {"recall_about_contact", R"({"contact_name":"\t"})",
       invalid + "either identity_id or contact_name must be provided"},
      {"activity_at", R"({"instant":" "})", "Tool execution failed: bad instant: "},
      // "%" and "_" typed by the model are wildcards, never an error.
      {"search_messages", R"({"query":"%_","sender":"_"})", ok_result},
      {"search_contacts", R"({"query":"%"})", ok_result},
      {"search_episodic_summaries", R"({"query":"%_ oslo"})", ok_result},
      {"read_briefs", R"({"title_hint":"%"})", ok_result},
      {"recall_about_contact", R"({"contact_name":"%"})", ok_result},
      {"recall_about_user", R"({"topic_hint":"_"})", ok_result},
      {"list_calendar", R"({"keyword":"%"})", ok_result},
      // A query of 1 MiB: past the database's limit on a LIKE pattern (50,000 bytes), the run fails
      // and the model reads why; the word search and the title filter take it.
      {"search_messages", R"({"query":")" + mib + "\"}", "Tool execution failed: LIKE or GLOB pattern too complex"},
      {"search_contacts", R"({"query":")" + mib + "\"}", "Tool execution failed: LIKE or GLOB pattern too complex"},
      {"recall_about_contact", R"({"contact_name":")" + mib + "\"}",
       "Tool execution failed: recall_about_contact: name lookup: LIKE or GLOB pattern too complex"},
      {"recall_about_user", R"({"topic_hint":")" + mib + "\"}",
       "Tool execution failed: query active assistant_notes with hint: LIKE or GLOB pattern too complex"},
      {"search_episodic_summaries", R"({"query":")" + mib + "\"}", ok_result},
      {"read_briefs", R"({"title_hint":")" + mib + "\"}", ok_result},
      // Bounds that are no timestamps are compared as text; only a moment must parse.
      {"search_messages", R"({"min_timestamp":"last week"})", ok_result},
      {"search_episodic_summaries", R"({"query":"oslo","max_timestamp":"never"})", ok_result},
      {"list_calendar", R"({"min_timestamp":"tomorrow","max_timestamp":"later"})", ok_result},
      {"list_open_commitments", R"({"due_before":"friday"})", ok_result},
      {"activity_at", R"({"instant":"noon"})", "Tool execution failed: bad instant: "},
  };

  const auto before = test::vault_change_counter(*vault_);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.substr(0, 120));
    auto result = call(*tools.at(c.tool), c.arguments);
    if (c.outcome == ok_result) {
      EXPECT_TRUE(result.has_value()) << result.error().text();
    } else {
      ASSERT_FALSE(result.has_value()) << base::compact(*result);
      EXPECT_TRUE(result.error().text().starts_with(c.outcome)) << result.error().text();
    }
  }
  EXPECT_EQ(test::vault_change_counter(*vault_), before);
}

TEST_F(ReadToolsTest, WithoutAVaultEveryToolIsUnavailable) {
  context_.storage = nullptr;
  const std::map<std::string_view, const char*> arguments = {{"search_contacts", R"({"query":"a"})"},
                                                             {"search_episodic_summaries", R"({"query":"a"})"},
                                                             {"recall_about_contact", R"({"identity_id":1})"},
                                                             {"activity_at", R"({"instant":"2026-05-14T00:00:00Z"})"}};
  for (const auto& tool : vault_read_tools()) {
    const auto given = arguments.find(tool->name());
    EXPECT_EQ(refusal(*tool, given == arguments.end() ? "{}" : given->second), "Tool unavailable: no vault is open")
        << tool->name();
  }
}

}  // namespace
}  // namespace vantlecor::agent::tools::testing
