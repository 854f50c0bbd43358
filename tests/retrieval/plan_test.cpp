#include "retrieval/plan.h"

#include <gtest/gtest.h>

namespace vantlecor::retrieval::plan {
namespace {

StructuredPlan only_subqueries(std::vector<std::string> queries) {
  StructuredPlan plan;
  plan.semantic_subqueries = std::move(queries);
  return plan;
}

StructuredPlan with_time(TimeSpec spec) {
  StructuredPlan plan;
  plan.time = std::move(spec);
  return plan;
}

struct ReadCase {
  const char* name;
  std::string reply;
  StructuredPlan expected;
};

TEST(StructuredPlanParse, ReadsWhatTheReplyHolds) {
  StructuredPlan full;
  full.intent = QueryIntent::Recency;
  full.data_types = {DataType::Email, DataType::ChannelMessage};
  full.direction = MessageDirection::Received;
  full.party = PartyFilter{PartyRole::From, "my boss"};
  full.time = TimeSpec{TimeSpec::Weekday{DayOfWeek::Tuesday, WeekdayDirection::Past, "15:27", DayPart::Afternoon}};
  full.focus = PlanFocus::Topical;
  full.lang = "es";
  full.limit = 1;
  full.semantic_subqueries = {"budget", "invoice"};
  full.confidence = 1.0f;

  const std::vector<ReadCase> cases = {
      {"fenced", "```json\n{\"semantic_subqueries\": [\"truck sale\"]}\n```", only_subqueries({"truck sale"})},
      {"every field",
       R"({"intent":"recency","data_types":["email","channel_message"],"direction":"received",
           "party":{"role":"from","name_or_email":"my boss"},
           "time":{"kind":"weekday","day":"tuesday","direction":"past","at":"15:27","day_part":"afternoon"},
           "focus":"topical","lang":"es","limit":1,"semantic_subqueries":["budget","invoice"],"confidence":1})",
       full},
      {"string holding braces and quotes", R"(x {"semantic_subqueries":["a}b", "say \"}\""]} y)",
       only_subqueries({"a}b", "say \"}\""})},
      {"two objects: the first", R"({"limit":3} {"limit":4})",
       [] {
         StructuredPlan p;
         p.limit = 3;
         return p;
       }()},
      {"unknown keys skipped at every level",
       R"({"reasoning":{"steps":[1,{"a":null}]},"party":{"role":"to","name_or_email":"Noria","why":[true]},
           "time":{"kind":"named","value":"today","note":{"x":1},"day":"Funday"}})",
       [] {
         StructuredPlan p;
         p.party = PartyFilter{PartyRole::To, "Noria"};
         p.time = TimeSpec{TimeSpec::Named{"today", std::nullopt, std::nullopt}};
         return p;
       }()},
      {"nulls read as absent", R"({"focus":null,"party":null,"time":null,"lang":null,"limit":null})", StructuredPlan{}},
      {"weekday without direction is upcoming", R"({"time":{"kind":"weekday","day":"friday"}})",
       with_time(TimeSpec{TimeSpec::Weekday{DayOfWeek::Friday, WeekdayDirection::Upcoming, {}, {}}})},
      {"positions inside time", R"({"time":{"day_part":4,"kind":"weekday","day":6,"direction":1}})",
       with_time(TimeSpec{TimeSpec::Weekday{DayOfWeek::Sunday, WeekdayDirection::Past, {}, DayPart::Night}})},
      {"named token outside the vocabulary", R"({"time":{"kind":"named","value":"fortnight","at":null}})",
       with_time(TimeSpec{TimeSpec::Named{"fortnight", {}, {}}})},
      {"relative days at the 64-bit edges",
       R"({"time":{"kind":"relative_days","from_days":-9223372036854775808,"to_days":9223372036854775807}})",
       with_time(TimeSpec{TimeSpec::RelativeDays{INT64_MIN, INT64_MAX, {}, {}}})},
      {"explicit with one bound", R"({"time":{"kind":"explicit","min":"2026-03-05","max":null}})",
       with_time(TimeSpec{TimeSpec::Explicit{"2026-03-05", std::nullopt}})},
      {"limit at its top", R"({"limit":4294967295})",
       [] {
         StructuredPlan p;
         p.limit = 4294967295u;
         return p;
       }()},
      {"fractional confidence", R"({"confidence":0.25})",
       [] {
         StructuredPlan p;
         p.confidence = 0.25f;
         return p;
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(StructuredPlan::parse(c.reply), c.expected) << c.name;
}

TEST(StructuredPlanParse, OnlySubqueriesKeepsEveryDefault) {
  const StructuredPlan plan = StructuredPlan::parse(R"({"semantic_subqueries":["x"]})");
  EXPECT_EQ(plan.intent, QueryIntent::Semantic);
  EXPECT_EQ(plan.direction, MessageDirection::Any);
  EXPECT_TRUE(plan.data_types.empty());
  EXPECT_FALSE(plan.party || plan.time || plan.focus || plan.lang || plan.limit);
  EXPECT_FLOAT_EQ(plan.confidence, 0.7f);
}

TEST(StructuredPlanParse, RefusesWholeReplies) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"no brace", "I could not plan that."},
      {"never closes", R"({"intent":"count")"},
      {"prose brace first", R"(Use {this} plan: {"intent":"count"})"},
      {"repeated key", R"({"intent":"count","intent":"list"})"},
      {"repeated key in party", R"({"party":{"role":"to","role":"from","name_or_email":"a"}})"},
      {"repeated key in time", R"({"time":{"kind":"named","value":"today","value":"yesterday"}})"},
      {"repeated key in a skipped value", R"({"reasoning":{"a":1,"a":2}})"},
      {"repeated unknown key", R"({"note":1,"note":2})"},
      {"enumeration in another case", R"({"intent":"Semantic"})"},
      {"day in another case", R"({"time":{"kind":"weekday","day":"Monday"}})"},
      {"kind in another case", R"({"time":{"kind":"Named","value":"today"}})"},
      {"intent null", R"({"intent":null})"},
      {"position outside time", R"({"intent":2})"},
      {"position past the end", R"({"time":{"kind":"weekday","day":7}})"},
      {"negative position", R"({"time":{"kind":"weekday","day":-1}})"},
      {"limit negative", R"({"limit":-1})"},
      {"limit fraction", R"({"limit":2.5})"},
      {"limit too large", R"({"limit":4294967296})"},
      {"limit as text", R"({"limit":"3"})"},
      {"from_days fraction", R"({"time":{"kind":"relative_days","from_days":1.5,"to_days":2}})"},
      {"from_days beyond 64 bits", R"({"time":{"kind":"relative_days","from_days":9223372036854775808,"to_days":2}})"},
      {"relative_days without to_days", R"({"time":{"kind":"relative_days","from_days":-7}})"},
      {"named without value", R"({"time":{"kind":"named"}})"},
      {"time without kind", R"({"time":{"value":"today"}})"},
      {"unknown kind", R"({"time":{"kind":"season","value":"summer"}})"},
      {"time as a bare string", R"({"time":"today"})"},
      {"party as a bare string", R"({"party":"my boss"})"},
      {"party without name", R"({"party":{"role":"from"}})"},
      {"number where text is expected", R"({"lang":5})"},
      {"text where a number is expected", R"({"confidence":"high"})"},
      {"subquery not text", R"({"semantic_subqueries":["a",1]})"},
      {"data type unknown", R"({"data_types":["email","fax"]})"},
      {"confidence null", R"({"confidence":null})"},
      {"bad JSON inside", R"({"intent":"count",})"},
  };
  for (const auto& [name, reply] : cases) {
    const StructuredPlan plan = StructuredPlan::parse(reply);
    EXPECT_EQ(plan, StructuredPlan::empty()) << name;
    EXPECT_EQ(plan.confidence, 0.0f) << name;
  }
}

TEST(StructuredPlanParse, IllFormedBytesNeverCrash) {
  // A text the JSON reader refuses (ill-formed UTF-8) makes the whole reply unreadable.
  EXPECT_EQ(StructuredPlan::parse("{\"semantic_subqueries\":[\"\xC0\xAF\"]}"), StructuredPlan::empty());
  EXPECT_EQ(StructuredPlan::parse("\xFF{\xFE"), StructuredPlan::empty());
  EXPECT_EQ(StructuredPlan::parse(std::string(10000, '{') + std::string(10000, '}')), StructuredPlan::empty());
}

TEST(StructuredPlan, IsAllTimeOnlyForTheExactToken) {
  EXPECT_TRUE(with_time(TimeSpec{TimeSpec::Named{"all_time", {}, {}}}).is_all_time());
  EXPECT_FALSE(with_time(TimeSpec{TimeSpec::Named{"All_Time", {}, {}}}).is_all_time());
  EXPECT_FALSE(with_time(TimeSpec{TimeSpec::Named{" all_time", {}, {}}}).is_all_time());
  EXPECT_FALSE(with_time(TimeSpec{TimeSpec::Explicit{}}).is_all_time());
  EXPECT_FALSE(StructuredPlan{}.is_all_time());
}

TEST(PlanLogForm, NamesVariantsFieldsAndPresence) {
  EXPECT_EQ(log_form(TimeSpec{TimeSpec::Named{"today", std::nullopt, DayPart::Afternoon}}),
            "Named { value: \"today\", at: None, day_part: Some(Afternoon) }");
  EXPECT_EQ(log_form(TimeSpec{TimeSpec::RelativeDays{-7, 0, "09:30", std::nullopt}}),
            "RelativeDays { from_days: -7, to_days: 0, at: Some(\"09:30\"), day_part: None }");
  EXPECT_EQ(log_form(TimeSpec{TimeSpec::Explicit{"a\"b", std::nullopt}}),
            "Explicit { min: Some(\"a\\\"b\"), max: None }");
  EXPECT_EQ(log_form(TimeSpec{TimeSpec::Weekday{DayOfWeek::Monday, WeekdayDirection::Past, {}, {}}}),
            "Weekday { day: Monday, direction: Past, at: None, day_part: None }");
}

}  // namespace
}  // namespace vantlecor::retrieval::plan
