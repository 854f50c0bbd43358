#include "retrieval/plan_validation.h"

#include <gtest/gtest.h>

#include "base/time.h"
#include "support/log_capture.h"
#include "support/scoped_time_zone.h"

namespace vantlecor::retrieval::plan {
namespace {

StructuredPlan pv_plan_with(std::optional<TimeSpec> time) {
  StructuredPlan plan;
  plan.time = std::move(time);
  return plan;
}

TimeSpec pv_relative(std::int64_t from, std::int64_t to) { return TimeSpec{TimeSpec::RelativeDays{from, to, {}, {}}}; }

constexpr std::string_view kReversed = "relative_days bounds reversed or beyond \u00b1730d";
constexpr std::string_view kSuspect =
    "suspect window: 1-day relative span anchored \u226545d back (the 'last year \u2192 -365..-364' incident class)";
constexpr std::string_view kDigitLess = "explicit bounds for a digit-less question";
constexpr std::string_view kUnresolved = "spec does not resolve (unknown token or bad bounds)";

TEST(ValidateTimeSpec, DropsImplausibleSpansWithTheirReason) {
  test::ScopedTimeZone zone("Europe/Berlin");
  const base::SystemTime now = base::parse_rfc3339("2026-03-05T10:00:00+01:00").value();
  const TimeSpec one_date{TimeSpec::Explicit{"2026-03-05", "2026-03-05"}};
  struct Case {
    const char* name;
    TimeSpec spec;
    std::string question;
    std::optional<std::string_view> reason;  // none: kept
  };
  const std::vector<Case> cases = {
      {"-365..-364 suspect", pv_relative(-365, -364), "what did I sell last year", kSuspect},
      {"-44..-43 kept", pv_relative(-44, -43), "q", std::nullopt},
      {"-45..-44 suspect", pv_relative(-45, -44), "q", kSuspect},
      {"0..0 reversed", pv_relative(0, 0), "q", kReversed},
      {"3..1 reversed", pv_relative(3, 1), "q", kReversed},
      {"-730..0 kept", pv_relative(-730, 0), "q", std::nullopt},
      {"-731..0 beyond", pv_relative(-731, 0), "q", kReversed},
      {"0..731 beyond", pv_relative(0, 731), "q", kReversed},
      {"most negative from", pv_relative(INT64_MIN, 0), "q", kReversed},
      {"-7..0 kept", pv_relative(-7, 0), "q", std::nullopt},
      {"-400..-300 kept", pv_relative(-400, -300), "q", std::nullopt},
      {"explicit, digit-less question", one_date, "what happened on the fifth", kDigitLess},
      {"explicit, a digit anywhere", one_date, "what happened on 5 March", std::nullopt},
      {"explicit, only a non-ASCII digit", one_date, "what happened on \u0665 March", kDigitLess},
      {"explicit, neither bound", TimeSpec{TimeSpec::Explicit{}}, "on the 5th", kUnresolved},
      {"explicit, unreadable bounds", TimeSpec{TimeSpec::Explicit{"soon", "later"}}, "in 2 days", kUnresolved},
      {"fortnight", TimeSpec{TimeSpec::Named{"fortnight", {}, {}}}, "q", kUnresolved},
      {"all_time stays", TimeSpec{TimeSpec::Named{"all_time", {}, {}}}, "q", std::nullopt},
      {"weekday resolves", TimeSpec{TimeSpec::Weekday{DayOfWeek::Friday, WeekdayDirection::Past, {}, {}}}, "q",
       std::nullopt},
  };
  for (const auto& c : cases) {
    test::LogCapture logs;
    StructuredPlan plan = pv_plan_with(c.spec);
    validate_time_spec(plan, c.question, now);
    if (!c.reason) {
      EXPECT_EQ(plan.time, c.spec) << c.name;
      EXPECT_TRUE(logs.events().empty()) << c.name;
      continue;
    }
    EXPECT_EQ(plan.time, std::nullopt) << c.name;
    const auto event = logs.find("planner field dropped by validate()");
    ASSERT_TRUE(event) << c.name;
    EXPECT_EQ(event->level, log::Level::Info);
    EXPECT_EQ(event->target, "vantlecor_desktop_lib::retrieval::query_planner");
    EXPECT_EQ(event->fields.at("field"), "time") << c.name;
    EXPECT_EQ(event->fields.at("reason"), *c.reason) << c.name;
    EXPECT_EQ(event->fields.at("spec"), log_form(c.spec)) << c.name;
  }
}

TEST(ValidateTimeSpec, LeavesEverythingButTimeAlone) {
  StructuredPlan plan = StructuredPlan::parse(
      R"({"intent":"count","limit":3,"semantic_subqueries":["a b"],"time":{"kind":"relative_days","from_days":5,"to_days":1}})");
  StructuredPlan expected = plan;
  expected.time.reset();
  validate_time_spec(plan, "how many", base::SystemTime{});
  EXPECT_EQ(plan, expected);
  StructuredPlan no_time;
  validate_time_spec(no_time, "q", base::SystemTime{});
  EXPECT_EQ(no_time, StructuredPlan{});
}

}  // namespace
}  // namespace vantlecor::retrieval::plan
