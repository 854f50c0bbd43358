// The reminder parser on a manual clock in Berlin (UTC+1; the clocks go forward on 29 March
// 2026 and back on 25 October), one table per family of rules, and the reminder texts.
#include "time_resolution/reminder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "support/scoped_time_zone.h"
#include "time_resolution/reminder_text.h"

namespace vantlecor::time_resolution {
namespace {

using namespace std::chrono_literals;

// Wednesday 4 March 2026, 14:30:15.250 in Berlin.
constexpr const char* kWednesday = "2026-03-04T13:30:15.250Z";
constexpr std::int64_t kWednesdayUnix = 1772631015;

base::SystemTime instant(const char* rfc3339) { return base::parse_rfc3339(rfc3339).value(); }
std::string utc(std::int64_t at) { return base::format_rfc3339(base::SystemTime{std::chrono::seconds(at)}); }

class ReminderParser : public testing::Test {
 protected:
  ReminderSpec lenient(const std::string& text, const char* now = kWednesday) {
    clock_.set(instant(now));
    return build_spec(text, true, clock_).value();
  }

  vantlecor::test::ScopedTimeZone zone_{"Europe/Berlin"};
  base::ManualClock clock_;
};

TEST_F(ReminderParser, RepeatingRules) {
  struct Case {
    std::string sentence;
    std::string cron;
    std::string when;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"every weekday at 7:30am to stand up", "30 7 * * 1-5", "every weekday at 7:30 AM", "stand up"},
      {"water the plants every day at 8am", "0 8 * * *", "every day at 8:00 AM", "water the plants"},
      // Every N units.
      {"stretch every 90 minutes", "*/59 * * * *", "every 59 minutes", "stretch"},
      {"stretch every 0 minutes", "* * * * *", "every minute", "stretch"},
      {"stretch every 1 min", "* * * * *", "every minute", "stretch"},
      {"drink every 1 hours", "0 * * * *", "every hour", "drink"},
      {"drink every 5 hrs", "0 */5 * * *", "every 5 hours", "drink"},
      {"drink every 36 hours", "0 9 * * *", "every day at 9:00 AM", "drink"},  // 36 is no hour
      {"drink every 24 hours at 6pm", "0 18 * * *", "every day at 6:00 PM", "drink"},
      {"every 1 day at 6 feed the cat", "0 6 * * *", "every day at 6:00 AM", "feed the cat"},
      {"every 3 days water", "0 9 */3 * *", "every 3 days at 9:00 AM", "water"},  // the count is no clock time
      {"every 3 days at 5pm water", "0 17 */3 * *", "every 3 days at 5:00 PM", "water"},
      {"every 2 weeks call dad", "0 9 * * 3", "every week on Wednesday at 9:00 AM", "call dad"},
      {"every 99999999999 minutes", "* * * * *", "every minute", "every 99999999999 minutes"},  // count reads 1
      {"every \u0663 days", "0 9 * * *", "every day at 9:00 AM", "every \u0663 days"},  // digit of another script
      // Every named weekday.
      {"every sunday at 6pm call mom", "0 18 * * 0", "every Sunday at 6:00 PM", "call mom"},
      {"every friday", "0 9 * * 5", "every Friday at 9:00 AM", "every friday"},
      {"every Thurs at 8:05 bins out", "5 8 * * 4", "every Thursday at 8:05 AM", "bins out"},
      // Single words.
      {"daily at 10:15 pm pills", "15 22 * * *", "every day at 10:15 PM", "pills"},
      {"every morning at 7 run", "0 8 * * *", "every morning at 8:00 AM", "run"},  // fixed time
      {"every afternoon walk", "0 14 * * *", "every afternoon at 2:00 PM", "walk"},
      {"nightly backup", "0 20 * * *", "every evening at 8:00 PM", "backup"},
      {"every night read", "0 20 * * *", "every evening at 8:00 PM", "read"},
      {"hourly check", "0 * * * *", "every hour", "check"},
      {"every minute ping", "* * * * *", "every minute", "ping"},
      {"every weekend at 10am hike", "0 10 * * 0,6", "every weekend at 10:00 AM", "hike"},
      {"weekly on monday review", "0 9 * * 3", "every week on Wednesday at 9:00 AM", "on review"},  // today's weekday
      {"every week review", "0 9 * * 3", "every week on Wednesday at 9:00 AM", "review"},
  };
  for (const Case& c : cases) {
    const ReminderSpec spec = lenient(c.sentence);
    EXPECT_EQ(spec.cron_expression, c.cron) << c.sentence;
    EXPECT_EQ(spec.when_human, c.when) << c.sentence;
    EXPECT_EQ(spec.body, c.body) << c.sentence;
  }
  // The first firing after the moment of parsing.
  EXPECT_EQ(utc(lenient("every weekday at 7:30am").next_run_at_unix), "2026-03-05T06:30:00Z");
  EXPECT_EQ(utc(lenient("every sunday at 6pm").next_run_at_unix), "2026-03-08T17:00:00Z");
}

TEST_F(ReminderParser, OneShotRules) {
  struct Case {
    std::string sentence;
    const char* now;
    std::string body;
    std::string when;
    std::string next;
  };
  const std::vector<Case> cases = {
      {"to call mom tomorrow at 5pm", kWednesday, "call mom", "Thu Mar 5, 5:00 PM", "2026-03-05T16:00:00Z"},
      // Offsets: exact, the seconds of now carried over, a clock time elsewhere ignored.
      {"in 10 minutes to stretch", kWednesday, "stretch", "Wed Mar 4, 2:40 PM", "2026-03-04T13:40:15Z"},
      {"in 20 mins check the oven at 9pm", kWednesday, "check the oven", "Wed Mar 4, 2:50 PM", "2026-03-04T13:50:15Z"},
      {"in 2 hrs leave", kWednesday, "leave", "Wed Mar 4, 4:30 PM", "2026-03-04T15:30:15Z"},
      {"in 3 days renew", kWednesday, "renew", "Sat Mar 7, 2:30 PM", "2026-03-07T13:30:15Z"},
      {"in 1 week renew", kWednesday, "renew", "Wed Mar 11, 2:30 PM", "2026-03-11T13:30:15Z"},
      // Weekdays: the next such day whose time is still ahead; "next" changes nothing.
      {"friday at 9am pay", kWednesday, "pay", "Fri Mar 6, 9:00 AM", "2026-03-06T08:00:00Z"},
      {"wednesday at 3pm pay", kWednesday, "pay", "Wed Mar 4, 3:00 PM", "2026-03-04T14:00:00Z"},
      {"next wednesday pay", kWednesday, "pay", "Wed Mar 11, 9:00 AM", "2026-03-11T08:00:00Z"},
      {"monday", "2026-03-02T09:00:00Z", "monday", "Mon Mar 9, 9:00 AM", "2026-03-09T08:00:00Z"},
      {"next monday", "2026-03-02T09:00:00Z", "next monday", "Mon Mar 9, 9:00 AM", "2026-03-09T08:00:00Z"},
      {"monday", "2026-03-02T07:00:00Z", "monday", "Mon Mar 2, 9:00 AM", "2026-03-02T08:00:00Z"},
      {"next monday", "2026-03-02T07:00:00Z", "next monday", "Mon Mar 2, 9:00 AM", "2026-03-02T08:00:00Z"},
      // Tomorrow, not compared with now.
      {"tomorrow at 9", kWednesday, "tomorrow at 9", "Thu Mar 5, 9:00 AM", "2026-03-05T08:00:00Z"},
      {"tomorrow: pay rent.", kWednesday, "pay rent", "Thu Mar 5, 9:00 AM", "2026-03-05T08:00:00Z"},
      // Tonight: 20:00 without a time, a bare morning hour read as the evening.
      {"tonight bins", kWednesday, "bins", "Wed Mar 4, 8:00 PM", "2026-03-04T19:00:00Z"},
      {"tonight", "2026-03-04T20:00:00Z", "tonight", "Thu Mar 5, 8:00 PM", "2026-03-05T19:00:00Z"},
      {"tonight at 8 bins", kWednesday, "bins", "Wed Mar 4, 8:00 PM", "2026-03-04T19:00:00Z"},
      {"tonight at 11:30 bins", kWednesday, "bins", "Wed Mar 4, 11:30 PM", "2026-03-04T22:30:00Z"},
      {"tonight at 8am bins", kWednesday, "bins", "Thu Mar 5, 8:00 AM", "2026-03-05T07:00:00Z"},
      // A clock time alone: today, else tomorrow.
      {"call mom at 5pm", kWednesday, "call mom", "Wed Mar 4, 5:00 PM", "2026-03-04T16:00:00Z"},
      {"at 12am", kWednesday, "at 12am", "Thu Mar 5, 12:00 AM", "2026-03-04T23:00:00Z"},
      {"at 2pm nap", kWednesday, "nap", "Thu Mar 5, 2:00 PM", "2026-03-05T13:00:00Z"},
      {"today at 6 p.m. run", kWednesday, "run", "Wed Mar 4, 6:00 PM", "2026-03-04T17:00:00Z"},
      {"13pm run", kWednesday, "run", "Thu Mar 5, 1:00 PM", "2026-03-05T12:00:00Z"},
      // No time: an hour from now.
      {"today", kWednesday, "today", "Wed Mar 4, 3:30 PM", "2026-03-04T14:30:15Z"},
      {"", kWednesday, "", "Wed Mar 4, 3:30 PM", "2026-03-04T14:30:15Z"},
      {"  \t ", kWednesday, "", "Wed Mar 4, 3:30 PM", "2026-03-04T14:30:15Z"},
      {"at 25 with the team", kWednesday, "at 25 with the team", "Wed Mar 4, 3:30 PM", "2026-03-04T14:30:15Z"},
  };
  for (const Case& c : cases) {
    const ReminderSpec spec = lenient(c.sentence, c.now);
    EXPECT_EQ(spec.cron_expression, std::nullopt) << c.sentence;
    EXPECT_EQ(spec.body, c.body) << c.sentence;
    EXPECT_EQ(spec.when_human, c.when) << c.sentence;
    EXPECT_EQ(utc(spec.next_run_at_unix), c.next) << c.sentence;
  }
}

// Decided: the clock time that counts, what stays in the body, and counts past all dates.
TEST_F(ReminderParser, ClockTimesCountsAndHugeOffsets) {
  struct Case {
    std::string sentence;
    std::string body;
    std::string next;
  };
  const std::vector<Case> cases = {
      {"take 2 pills at 5pm tomorrow", "take 2 pills", "2026-03-05T16:00:00Z"},
      {"take 2 pills tomorrow", "take pills", "2026-03-05T01:00:00Z"},  // a bare number is the hour
      {"call 3 people at 4:15", "call 3 people", "2026-03-05T03:15:00Z"},
      {"in 99999999999999999999 minutes stretch", "stretch", "2026-03-04T13:31:15Z"},  // count reads 1
      {"in \u0665 minutes stretch", "stretch", "2026-03-04T13:31:15Z"},
      {"in 9999999999 weeks retire", "retire", "2026-03-04T14:30:15Z"},  // past every date: an hour
      {"in 9999999999 weeks retire at 5pm", "retire", "2026-03-04T16:00:00Z"},
      {"in 999999999999999999 days", "in 999999999999999999 days", "2026-03-04T14:30:15Z"},
      {"at \u0665pm stretch", "at \u0665pm stretch", "2026-03-04T14:30:15Z"},  // no clock time
  };
  for (const Case& c : cases) {
    const ReminderSpec spec = lenient(c.sentence);
    EXPECT_EQ(spec.body, c.body) << c.sentence;
    EXPECT_EQ(utc(spec.next_run_at_unix), c.next) << c.sentence;
  }
}

TEST_F(ReminderParser, DaylightSavingDays) {
  struct Case {
    std::string sentence;
    const char* now;
    std::optional<std::string> cron;
    std::string when;
    std::string next;
  };
  const char* before_spring = "2026-03-28T11:00:00Z";  // Saturday 12:00, the clocks go forward tonight
  const char* before_autumn = "2026-10-24T10:00:00Z";  // Saturday 12:00, the clocks go back tonight
  const std::vector<Case> cases = {
      // A skipped wall time fires at the first instant after the gap, on the day asked for.
      {"tomorrow at 2:30am", before_spring, std::nullopt, "Sun Mar 29, 3:00 AM", "2026-03-29T01:00:00Z"},
      {"tomorrow at 9am", before_spring, std::nullopt, "Sun Mar 29, 9:00 AM", "2026-03-29T07:00:00Z"},
      {"monday at 9", before_spring, std::nullopt, "Mon Mar 30, 9:00 AM", "2026-03-30T07:00:00Z"},
      {"in 1 day", before_spring, std::nullopt, "Sun Mar 29, 1:00 PM", "2026-03-29T11:00:00Z"},  // 24 hours
      {"every day at 2:30am", before_spring, "30 2 * * *", "every day at 2:30 AM", "2026-03-29T01:00:00Z"},
      // A wall time passed twice takes its earlier instant.
      {"tomorrow at 2:30am", before_autumn, std::nullopt, "Sun Oct 25, 2:30 AM", "2026-10-25T00:30:00Z"},
  };
  for (const Case& c : cases) {
    const ReminderSpec spec = lenient(c.sentence, c.now);
    EXPECT_EQ(spec.cron_expression, c.cron) << c.sentence;
    EXPECT_EQ(spec.when_human, c.when) << c.sentence;
    EXPECT_EQ(utc(spec.next_run_at_unix), c.next) << c.sentence;
  }
}

TEST_F(ReminderParser, RequestsStrictnessAndBadInput) {
  clock_.set(instant(kWednesday));
  // Only a sentence that begins with "remind me" is a request.
  const auto request = parse_reminder_request("  REMIND ME to stretch in 20 minutes", clock_);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->body, "stretch");
  EXPECT_EQ(request->next_run_at_unix, kWednesdayUnix + 1200);
  EXPECT_EQ(parse_reminder_request("remind meeting notes at 3", clock_), std::nullopt);
  EXPECT_EQ(parse_reminder_request("call mom at 5pm", clock_), std::nullopt);
  const auto bare = parse_reminder_request("remind me", clock_);
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->body, "");
  EXPECT_EQ(bare->next_run_at_unix, kWednesdayUnix + 3600);

  // Strict: nothing without a time.
  EXPECT_EQ(build_spec("today", false, clock_), std::nullopt);
  EXPECT_EQ(build_spec("water the plants", false, clock_), std::nullopt);
  EXPECT_TRUE(build_spec("water the plants at 5pm", false, clock_).has_value());

  // Control characters stay in the body; the time is still read.
  const ReminderSpec control = build_spec("\x01pay\tthe bill\x7f tomorrow at 5pm", true, clock_).value();
  EXPECT_EQ(control.body, "\x01pay the bill\x7f");
  EXPECT_EQ(utc(control.next_run_at_unix), "2026-03-05T16:00:00Z");

  // A megabyte of numbers and blanks: every number but the clock time stays.
  std::string big;
  while (big.size() < (1u << 20)) big += "item 12 ";
  const ReminderSpec large = build_spec(big + "tomorrow at 5pm", true, clock_).value();
  EXPECT_EQ(utc(large.next_run_at_unix), "2026-03-05T16:00:00Z");
  EXPECT_EQ(large.body.size(), big.size() - 1);
  const ReminderSpec blanks = build_spec(std::string(1u << 20, ' ') + "x", true, clock_).value();
  EXPECT_EQ(blanks.body, "x");
  // A megabyte of counts, none of them a clock time.
  std::string counts;
  while (counts.size() < (1u << 20)) counts += "every 5 min in 7 days ";
  const ReminderSpec repeated = build_spec(counts, true, clock_).value();
  EXPECT_EQ(repeated.cron_expression, "*/5 * * * *");
  EXPECT_EQ(repeated.when_human, "every 5 minutes");
}

TEST(ReminderPieces, ClockTimesWeekdaysAndBodies) {
  struct TimeCase {
    const char* text;
    std::optional<ClockTime> time;
  };
  const TimeCase times[] = {
      {"5pm", ClockTime{17, 0, true}},
      {"at 12am", ClockTime{0, 0, true}},
      {"12pm", ClockTime{12, 0, true}},
      {"0am", ClockTime{0, 0, true}},
      {"13pm", ClockTime{13, 0, true}},
      {"at 17:30", ClockTime{17, 30, false}},
      {"at 5 P M", ClockTime{17, 0, true}},
      {"5 p.m.", ClockTime{17, 0, true}},
      {"at 25", std::nullopt},
      {"at 9:60", std::nullopt},
      {"room 4 at 9", ClockTime{9, 0, false}},
      {"room 4", ClockTime{4, 0, false}},
      {"every 5 hours", std::nullopt},
      {"in 5 days", std::nullopt},
      {"nothing here", std::nullopt},
      {"at 123", std::nullopt},
  };
  for (const auto& c : times) EXPECT_EQ(parse_at_time(c.text), c.time) << c.text;

  EXPECT_EQ(parse_weekday("THURS"), 3u);
  EXPECT_EQ(parse_weekday("tue"), 1u);
  EXPECT_EQ(parse_weekday("Sun"), 6u);
  EXPECT_EQ(parse_weekday("thursdays"), std::nullopt);
  EXPECT_EQ(parse_weekday("mo"), std::nullopt);

  EXPECT_EQ(extract_body("next friday at 9:15 am: - send the report;"), "send the report");
  EXPECT_EQ(extract_body("about the 2 tickets tonight at 8"), "the 2 tickets");
  EXPECT_EQ(extract_body("about the 2 tickets tonight"), "the tickets");  // the bare number was the time
  EXPECT_EQ(extract_body("every weekday"), "");
}

TEST(ReminderTexts, FireTimesAndTheListSentence) {
  vantlecor::test::ScopedTimeZone zone("Europe/Berlin");
  EXPECT_EQ(reminder_fmt_when(1772812800), "Fri Mar 6, 5:00 PM");  // 16:00 UTC
  EXPECT_EQ(reminder_fmt_when(1766271600), "Sun Dec 21, 12:00 AM");
  EXPECT_EQ(reminder_fmt_when(1766314800), "Sun Dec 21, 12:00 PM");
  EXPECT_EQ(reminder_fmt_when(1793001600), "Mon Oct 26, 9:00 AM");  // winter time again
  EXPECT_EQ(reminder_fmt_when(std::numeric_limits<std::int64_t>::max()), "soon");
  EXPECT_EQ(reminder_fmt_when(std::numeric_limits<std::int64_t>::min()), "soon");

  EXPECT_EQ(reminder_list_sentence({}), "You don't have any reminders set right now.");
  const std::vector<PendingReminder> one = {{"call mom", 1772812800}};
  EXPECT_EQ(reminder_list_sentence(one), "You have 1 reminder set:\n\u2022 call mom \u2014 Fri Mar 6, 5:00 PM");
  const std::vector<PendingReminder> three = {
      {"b\nline two", 1766314800}, {"a \u2014 dash", 1766271600}, {"far", std::numeric_limits<std::int64_t>::max()}};
  EXPECT_EQ(reminder_list_sentence(three),
            "You have 3 reminders set:\n\u2022 b\nline two \u2014 Sun Dec 21, 12:00 PM\n\u2022 a \u2014 dash \u2014 "
            "Sun Dec 21, 12:00 AM\n\u2022 far \u2014 soon");
}

}  // namespace
}  // namespace vantlecor::time_resolution
