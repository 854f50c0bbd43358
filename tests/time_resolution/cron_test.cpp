// Cron texts: the rewrite into the evaluator's form, the errors of bad texts, next times on the
// local clock across daylight-saving changes, and agreement with a reference evaluator.
#include "time_resolution/cron.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/scoped_time_zone.h"
#include "support/subprocess.h"

namespace vantlecor::time_resolution {
namespace {

using test::ScopedTimeZone;

TEST(CronNormalize, RewritesTheDayOfWeekAndAddsSeconds) {
  const std::pair<std::string, std::string> cases[] = {
      {"30 8 * * 1-5", "0 30 8 * * 2-6"},
      {"0 9 * * 0,6", "0 0 9 * * 1,7"},
      {"*/15 * * * *", "0 */15 * * * *"},
      {"0 0 12 * * 7", "0 0 12 * * 1"},
      {"0 9 * * MON", "0 0 9 * * MON"},
      {"0 0 * * 1/2", "0 0 0 * * 2/2"},
      {"  0   9 *\t * \u00A01 ", "0 0 9 * * 2"},
      {"0 9 * * 0", "0 0 9 * * 1"},
      {"0 9 * * 7", "0 0 9 * * 1"},
      {"0 9 * * +3", "0 0 9 * * 4"},
      {"0 9 * * -", "0 0 9 * * -"},
      {"0 9 * * 8,14", "0 0 9 * * 2,1"},
      {"0 9 * * 1-7", "0 0 9 * * 2-1"},
      {"0 9 * * 5-7", "0 0 9 * * 6-1"},
      {"0 9 * * 99999999999", "0 0 9 * * 99999999999"},
      {"0 9 * * ?", "0 0 9 * * ?"},
      {"1 2 3 4 5 6 2027", "1 2 3 4 5 7 2027"},
      {"0 9 * *", "0 9 * *"},
      {"@daily", "@daily"},
      {"   ", ""},
  };
  for (const auto& [stored, normalized] : cases) EXPECT_EQ(cron_normalize(stored), normalized) << stored;
}

TEST(CronValidate, AcceptsTheSyntaxUsersWrite) {
  const char* good[] = {"* * * * *",         "0 9 * * MON-FRI",     "0 9 * jan-Mar sun",   "*/5 8-18/2 1,15 * *",
                        "0 0 12 * * 7",      "0 0 0 1 1 ? 2027",    "@yearly",             "@Monthly",
                        "@WEEKLY",           "@daily",              "@hourly",             "0 9 * * 1-7",
                        "0 9 ? * 5-7",       "0 0 9 * * sat-mon",   "0 9 31 2 *",          "0 0 0 1 1 * 2020"};
  for (const char* text : good) EXPECT_TRUE(cron_validate(text)) << text << ": " << cron_validate(text).error().chain();
}

TEST(CronValidate, EachBadTextGivesOneClearError) {
  const std::string prefix = "Couldn't parse cron expression: ";
  std::string many_fields;
  for (int i = 0; i < 5000; ++i) many_fields += "* ";
  std::string long_list = "0 ";
  for (int i = 0; i < 30000; ++i) long_list += "1,";
  const std::pair<std::string, std::string> cases[] = {
      {"", "empty expression"},
      {"0 9 * *", "expected 5, 6 or 7 fields, found 4"},
      {many_fields, "expected 5, 6 or 7 fields, found 5000"},
      {"*/0 * * * *", "step 0 in the minutes field"},
      {"60 * * * *", "value 60 out of range 0-59 in the minutes field"},
      {"0 24 * * *", "value 24 out of range 0-23 in the hours field"},
      {"0 9 0 * *", "value 0 out of range 1-31 in the day-of-month field"},
      {"0 9 * 13 *", "value 13 out of range 1-12 in the month field"},
      {"60 0 9 * * *", "value 60 out of range 0-59 in the seconds field"},
      {"0 9 * FOO *", "unknown value 'FOO' in the month field"},
      {"0 9 * * FUNDAY", "unknown value 'FUNDAY' in the day-of-week field"},
      {"0 9 L * *", "'L' uses 'L', 'W' or '#', which are not supported in the day-of-month field"},
      {"0 9 15W * *", "'15W' uses 'L', 'W' or '#', which are not supported in the day-of-month field"},
      {"0 9 * * 2#1", "'2#1' uses 'L', 'W' or '#', which are not supported in the day-of-week field"},
      {"5-1 * * * *", "range 5-1 runs backwards in the minutes field"},
      {"1,,2 * * * *", "empty list item in the minutes field"},
      {"*/x * * * *", "bad step 'x' in the minutes field"},
      {"99999999999 * * * *", "value '99999999999' out of range in the minutes field"},
      {"0 0 0 1 1 * 1969", "value 1969 out of range 1970-2099 in the year field"},
      {"@sometimes", "unknown shortcut '@sometimes'"},
      {long_list + "x * * *", "unknown value 'x' in the hours field"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    const auto checked = cron_validate(text);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().chain(), prefix + message);
    const auto next = cron_next_after(text, 0);
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().chain(), prefix + message);
  }
  EXPECT_TRUE(cron_validate(long_list + "2 * * *"));  // a 60 KiB list is read, not refused
}

constexpr std::int64_t kMonday2026March2Utc0800 = 1772438400;

TEST(CronNextAfter, FindsTheFirstLocalTimeStrictlyAfter) {
  ScopedTimeZone zone("UTC");
  struct Case {
    const char* cron;
    std::int64_t after;
    std::int64_t next;
  };
  const std::int64_t nine = kMonday2026March2Utc0800 + 3600;
  const Case cases[] = {
      {"0 9 * * *", nine, nine + 86400},                  // an occurrence exactly at `after` is not returned
      {"0 9 * * *", nine - 1, nine},                      //
      {"0 9 * * 1-5", nine + 4 * 86400, nine + 7 * 86400},  // Friday 9:00 to Monday
      {"0 9 * * 1-7", nine, nine + 86400},                // Monday to Sunday wraps: every day
      {"0 9 * * 5-7", nine, nine + 4 * 86400},            // Friday, Saturday, Sunday
      {"0 9 * * 0", nine, nine + 6 * 86400},
      {"0 9 * * 7", nine, nine + 6 * 86400},
      {"0 9 13 * 5", nine, nine + 4 * 86400},             // Friday the 6th comes before the 13th
      {"0 9 13 * 3", nine, nine + 2 * 86400},             // either day field matching is enough
      {"@hourly", nine, nine + 3600},
      {"*/20 * * * * *", nine, nine + 20},
      {"0 0 0 29 2 *", nine, 1835395200},                 // 2028-02-29
      {"0 0 0 1 1 * 2028-2030", nine, 1830297600},        // 2028-01-01
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cron);
    const auto next = cron_next_after(c.cron, c.after);
    ASSERT_TRUE(next) << next.error().chain();
    EXPECT_EQ(*next, c.next);
  }
}

TEST(CronNextAfter, SaysWhenNothingFollowsOrTheMomentIsOutOfRange) {
  ScopedTimeZone zone("UTC");
  const std::pair<std::string, std::int64_t> never[] = {
      {"0 0 0 1 1 * 2020", kMonday2026March2Utc0800},
      {"0 9 31 2 *", kMonday2026March2Utc0800},
      {"0 9 30,31 2 *", kMonday2026March2Utc0800},
      {"0 0 0 29 2 * 2027", kMonday2026March2Utc0800},
      {"0 9 * * *", 900'000'000'000},  // beyond the last year a time can be reckoned in
  };
  for (const auto& [cron, after] : never) {
    const auto next = cron_next_after(cron, after);
    ASSERT_FALSE(next) << cron;
    EXPECT_EQ(next.error().chain(), "Cron expression has no future occurrence") << cron;
  }
  for (std::int64_t after : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
    const auto next = cron_next_after("* * * * *", after);
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().chain(), "Invalid `after` unix timestamp: " + std::to_string(after));
  }
}

TEST(CronNextAfter, DaylightSavingGapsFireOnceAfterTheGapAndRepeatsOnceAtTheEarlierInstant) {
  struct Case {
    const char* zone;
    const char* cron;
    std::int64_t after;
    std::int64_t next;
    const char* what;
  };
  const Case cases[] = {
      {"America/New_York", "30 2 * * *", 1772946000, 1772953200, "spring: 2:30 is skipped, fires at 3:00 EDT"},
      {"America/New_York", "30 2 * * *", 1772953200, 1773037800, "then 2:30 EDT the next day"},
      {"America/New_York", "0 * * * *", 1772949600, 1772953200, "hourly: 2:00 is skipped, 3:00 EDT"},
      {"America/New_York", "0 * * * *", 1772953200, 1772956800, "hourly: 3:00 fires once, then 4:00"},
      {"America/New_York", "0 * * * *", 1793507400, 1793509200, "autumn: 1:00 EDT"},
      {"America/New_York", "0 * * * *", 1793509200, 1793516400, "autumn: 1:00 EST is not a second firing"},
      {"America/New_York", "30 1 * * *", 1793505600, 1793511000, "autumn: 1:30 at its earlier instant"},
      {"America/New_York", "30 1 * * *", 1793511000, 1793601000, "autumn: then 1:30 EST the next day"},
      {"America/New_York", "* * * * *", 1793514600, 1793516400, "every minute: the repeated hour is not rerun"},
      {"Europe/Berlin", "30 2 * * *", 1774738800, 1774746000, "spring: 2:30 is skipped, fires at 3:00 CEST"},
      {"Europe/Berlin", "30 2 * * *", 1774746000, 1774830600, "then 2:30 CEST the next day"},
      {"Europe/Berlin", "30 2 * * *", 1792879200, 1792888200, "autumn: 2:30 at its earlier instant"},
      {"Europe/Berlin", "30 2 * * *", 1792888200, 1792978200, "autumn: then 2:30 CET the next day"},
      {"Europe/Berlin", "0 * * * *", 1792886400, 1792893600, "autumn hourly: 2:00 CET is not a second firing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTimeZone zone(c.zone);
    const auto next = cron_next_after(c.cron, c.after);
    ASSERT_TRUE(next) << next.error().chain();
    EXPECT_EQ(*next, c.next);
  }
}

// A generated set of five-field texts: values, lists, ranges and steps in every field, with
// the day fields restricted alone or together.
std::vector<std::string> generated_expressions(std::size_t count) {
  std::mt19937 random(72);
  auto pick = [&](unsigned lo, unsigned hi) { return std::uniform_int_distribution<unsigned>(lo, hi)(random); };
  auto field = [&](unsigned lo, unsigned hi, bool star_steps) -> std::string {
    switch (pick(0, star_steps ? 5 : 4)) {
      case 0:
        return "*";
      case 1:
        return std::to_string(pick(lo, hi));
      case 2: {
        const unsigned a = pick(lo, hi);
        return std::to_string(a) + "-" + std::to_string(pick(a, hi));
      }
      case 3:
        return std::to_string(pick(lo, hi)) + "," + std::to_string(pick(lo, hi));
      case 4: {
        const unsigned a = pick(lo, hi);
        return std::to_string(a) + "-" + std::to_string(pick(a, hi)) + "/" + std::to_string(pick(1, 4));
      }
      default:
        return "*/" + std::to_string(pick(2, 7));
    }
  };
  std::vector<std::string> out;
  while (out.size() < count) {
    std::string day_of_month = pick(0, 2) == 0 ? field(1, 28, false) : "*";
    std::string day_of_week = pick(0, 2) == 0 ? field(0, 6, false) : "*";
    out.push_back(field(0, 59, true) + " " + field(0, 23, true) + " " + day_of_month + " " + field(1, 12, false) +
                  " " + day_of_week);
  }
  return out;
}

TEST(CronNextAfter, AgreesWithTheReferenceEvaluatorOnOrdinaryDays) {
  ScopedTimeZone zone("UTC");
  const std::vector<std::string> expressions = generated_expressions(400);
  std::ostringstream input;
  std::vector<std::int64_t> starts;
  for (std::size_t i = 0; i < expressions.size(); ++i) {
    starts.push_back(kMonday2026March2Utc0800 + static_cast<std::int64_t>(i) * 7919);
    input << expressions[i] << "\t" << starts.back() << "\n";
  }
  test::Subprocess python({.program = "/usr/bin/python3",
                           .args = {"-c",
                                    "import sys, croniter\n"
                                    "for line in sys.stdin:\n"
                                    "    expr, start = line.rstrip('\\n').split('\\t')\n"
                                    "    it = croniter.croniter(expr, int(start))\n"
                                    "    print(int(it.get_next(float)))\n"},
                           .env = {{"TZ", "UTC"}}});
  python.write(input.str());
  const test::SubprocessResult done = python.finish();
  ASSERT_EQ(done.status, 0) << done.err;
  std::istringstream answers(done.out);
  for (std::size_t i = 0; i < expressions.size(); ++i) {
    std::int64_t expected = 0;
    ASSERT_TRUE(answers >> expected);
    const auto next = cron_next_after(expressions[i], starts[i]);
    ASSERT_TRUE(next) << expressions[i] << ": " << next.error().chain();
    EXPECT_EQ(*next, expected) << expressions[i] << " after " << starts[i];
  }
}

}  // namespace
}  // namespace vantlecor::time_resolution
