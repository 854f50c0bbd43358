#include "retrieval/planner_texts.h"

#include <gtest/gtest.h>

#include "retrieval/plan.h"
#include "retrieval/time_span.h"
#include "support/gbnf.h"
#include "support/log_capture.h"

namespace vantlecor::retrieval::plan {
namespace {

// Every line ends with CR LF, the last one included.
bool crlf_throughout(std::string_view text) {
  if (!text.ends_with("\r\n")) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
  }
  return true;
}

TEST(PlannerTexts, BytesAndLineEnds) {
  EXPECT_EQ(planner_prompt().size(), 5777u);
  EXPECT_TRUE(planner_prompt().starts_with("You convert a user's question about their personal data"));
  EXPECT_TRUE(planner_prompt().ends_with("Output ONLY the JSON object."));
  EXPECT_EQ(planner_prompt().find('\r'), std::string_view::npos);
  EXPECT_TRUE(crlf_throughout(planner_grammar()));
  EXPECT_TRUE(crlf_throughout(planner_schema_text()));
}

template <class E>
void expect_everywhere(std::string_view grammar, std::string_view schema) {
  for (const EnumName& name : enum_names<E>()) {
    const std::string token = "\"" + std::string(name.json) + "\"";
    EXPECT_NE(grammar.find(token), std::string_view::npos) << token << " in the grammar";
    EXPECT_NE(schema.find(token), std::string_view::npos) << token << " in the schema";
  }
}

TEST(PlannerTexts, GrammarAndSchemaNameEveryTokenAlike) {
  const std::string_view grammar = planner_grammar();
  const std::string_view schema = planner_schema_text();
  expect_everywhere<QueryIntent>(grammar, schema);
  expect_everywhere<PlanFocus>(grammar, schema);
  expect_everywhere<DataType>(grammar, schema);
  expect_everywhere<MessageDirection>(grammar, schema);
  expect_everywhere<PartyRole>(grammar, schema);
  expect_everywhere<DayPart>(grammar, schema);
  expect_everywhere<DayOfWeek>(grammar, schema);
  expect_everywhere<WeekdayDirection>(grammar, schema);
  for (const std::string_view token : kNamedSpanTokens) {
    const std::string quoted = "\"" + std::string(token) + "\"";
    EXPECT_NE(grammar.find(quoted), std::string_view::npos) << quoted << " in the grammar";
    EXPECT_NE(schema.find(quoted), std::string_view::npos) << quoted << " in the schema";
  }
  for (const char* kind : {"named", "weekday", "relative_days", "explicit"}) {
    EXPECT_NE(grammar.find(std::string("\\\"") + kind + "\\\""), std::string_view::npos) << kind;
    EXPECT_NE(schema.find(std::string("[\"") + kind + "\"]"), std::string_view::npos) << kind;
  }
  EXPECT_EQ(grammar.find("confidence"), std::string_view::npos);
  EXPECT_EQ(schema.find("confidence"), std::string_view::npos);
}

TEST(PlannerTexts, StrictSchemaParsesOnceAndListsEveryField) {
  const auto schema = planner_strict_schema();
  ASSERT_TRUE(schema);
  EXPECT_EQ(schema->begin().key(), "$comment");
  EXPECT_EQ((*schema)["required"],
            base::OrderedJson::parse(R"(["intent","focus","lang","data_types","direction","party","time","limit",
                                        "semantic_subqueries"])"));
  EXPECT_EQ((*schema)["additionalProperties"], false);
  EXPECT_EQ((*schema)["properties"]["time"]["anyOf"].size(), 5u);
  EXPECT_EQ(planner_strict_schema(), schema);
}

TEST(PlannerTexts, SchemaThatDoesNotParseWarnsAndDisablesStrictMode) {
  test::LogCapture logs;
  EXPECT_EQ(read_planner_schema("{\"type\": "), std::nullopt);
  const auto event = logs.find("planner.schema.json failed to parse \u2014 strict mode disabled");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->level, log::Level::Warn);
  EXPECT_EQ(event->target, "vantlecor_desktop_lib::retrieval::query_expander");
  EXPECT_FALSE(event->fields.at("error").empty());
}

TEST(PlannerGrammar, ParsesAndAcceptsThePlansThePromptDescribes) {
  const auto grammar = test::GbnfGrammar::parse(planner_grammar());
  ASSERT_TRUE(grammar) << grammar.error().message;
  const std::vector<std::string> accepted = {
      R"({"semantic_subqueries":["truck sale"]})",
      R"({"intent":"recency","focus":"topical","lang":"en","data_types":["email","channel_message"],"direction":"received","party":{"role":"from","name_or_email":"my boss"},"time":{"kind":"weekday","day":"tuesday","direction":"past","day_part":"afternoon","at":"15:27"},"limit":1,"semantic_subqueries":["budget","vehicle bill of sale","receipt \"2025\""]})",
      "{\r\n  \"focus\": \"activity_recap\",\r\n  \"time\": {\"kind\": \"named\", \"value\": \"today\", \"day_part\": "
      "\"afternoon\"},\r\n  \"semantic_subqueries\": [\"day recap\", \"caf\u00e9 visit\"]\r\n}\n",
      R"({"time":{"kind":"named","value":"all_time"},"semantic_subqueries":["a"]})",
      R"({"time":{"kind":"weekday","day":"saturday"},"semantic_subqueries":["a"]})",
      R"({"time":{"kind":"relative_days","from_days":-7,"to_days":0,"at":"09:00"},"semantic_subqueries":["a"]})",
      R"({"time":{"kind":"explicit","min":"2026-03-05T00:00:00Z","max":null},"semantic_subqueries":["a"]})",
      R"({"data_types":[],"semantic_subqueries":["a\\b\n"]})",
  };
  for (const auto& plan : accepted) EXPECT_TRUE(grammar->accepts(plan)) << plan;
  const std::vector<std::string> refused = {
      R"({"intent":"count"})",
      R"({})",
      R"({"intent":"Semantic","semantic_subqueries":["a"]})",
      R"({"focus":"topical","intent":"count","semantic_subqueries":["a"]})",
      R"({"lang":"eng","semantic_subqueries":["a"]})",
      R"({"time":{"kind":"named","value":"fortnight"},"semantic_subqueries":["a"]})",
      R"({"time":{"kind":"named","value":"today","at":"10:00","day_part":"morning"},"semantic_subqueries":["a"]})",
      R"({"confidence":1,"semantic_subqueries":["a"]})",
      R"({"semantic_subqueries":["a\x"]})",
      R"({"semantic_subqueries":["a"]} trailing)",
  };
  for (const auto& plan : refused) EXPECT_FALSE(grammar->accepts(plan)) << plan;
  // Every plan the grammar accepts reads back.
  for (const auto& plan : accepted) EXPECT_NE(StructuredPlan::parse(plan), StructuredPlan::empty()) << plan;
}

TEST(GbnfReader, EndsARuleAtTheLineEndOutsideParentheses) {
  EXPECT_TRUE(test::GbnfGrammar::parse("root ::= (\n  \"a\"\n  | \"b\"\n)\n"));
  EXPECT_TRUE(test::GbnfGrammar::parse("root ::= \"a\" |\n  \"b\"\n"));
  EXPECT_FALSE(test::GbnfGrammar::parse("root ::= \"a\"\n  | \"b\"\n"));
  EXPECT_FALSE(test::GbnfGrammar::parse("root ::= item\n"));
  EXPECT_FALSE(test::GbnfGrammar::parse("root ::= \"\\q\"\n"));
  const auto g = test::GbnfGrammar::parse("# comment\r\nroot ::= [a-c]+ \"\\x41\"? x\r\nx ::= [^a-z]*\r\n");
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->accepts("abcA"));
  EXPECT_TRUE(g->accepts("cZZ9"));
  EXPECT_FALSE(g->accepts("A"));
  EXPECT_FALSE(g->accepts("abz"));
}

}  // namespace
}  // namespace vantlecor::retrieval::plan
