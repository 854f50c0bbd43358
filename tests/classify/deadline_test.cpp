// Deadlines as dates, around Wednesday 12 August 2026.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/time.h"
#include "classify/deadline.h"
#include "support/scoped_time_zone.h"

namespace vantlecor::classify {
namespace {

using namespace std::chrono_literals;
using std::chrono::sys_days;

sys_days aug(unsigned day) { return sys_days(2026y / std::chrono::August / std::chrono::day(day)); }
sys_days sep(unsigned day) { return sys_days(2026y / std::chrono::September / std::chrono::day(day)); }

TEST(Deadline, KindsAgainstTheLocalDate) {
  struct Case {
    DeadlineKind kind;
    sys_days today;
    sys_days expected;
  };
  const std::vector<Case> cases{
      {DeadlineKind::Today, aug(12), aug(12)},     {DeadlineKind::Tomorrow, aug(12), aug(13)},
      {DeadlineKind::EndOfWeek, aug(12), aug(14)}, {DeadlineKind::EndOfWeek, aug(15), aug(21)},
      {DeadlineKind::EndOfWeek, aug(14), aug(14)}, {DeadlineKind::EndOfWeek, aug(16), aug(21)},
      {DeadlineKind::NextWeek, aug(12), aug(24)},  {DeadlineKind::NextWeek, aug(10), aug(17)},
      {DeadlineKind::NextWeek, aug(11), aug(24)},  {DeadlineKind::NextWeek, aug(16), aug(24)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_deadline_kind(c.kind, c.today), c.expected)
        << static_cast<int>(c.kind) << " from " << base::format_date(c.today);
  }
}

TEST(Deadline, PhrasesAgainstTheUtcDate) {
  const base::SystemTime now = *base::parse_rfc3339("2026-08-12T10:00:00Z");
  struct Case {
    const char* phrase;
    std::optional<sys_days> expected;
  };
  const std::vector<Case> cases{
      {"By Tomorrow", aug(13)},
      {"due tomorrow", aug(13)},
      {"no later than tomorrow", aug(13)},
      {"EOD", aug(12)},
      {"close of business", aug(12)},
      {"tonight", aug(12)},
      {"before this afternoon", aug(12)},
      {"eow", aug(14)},
      {"by end of week", aug(14)},
      {"this week", aug(14)},
      {"next week", aug(24)},
      {"friday", aug(14)},
      {"by Fri", aug(14)},
      {"next friday", aug(21)},
      {"wednesday", aug(12)},
      {"next wednesday", aug(19)},
      {"on Tues", aug(18)},
      {"next  thurs", aug(20)},
      {"by 2026-09-01", sep(1)},
      {"2026-09-01T23:30:00-05:00", sep(1)},
      {"due 2026-09-01T01:30:00+05:00", sep(1)},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"by", std::nullopt},
      {"soon", std::nullopt},
      // Phrases no rule here knows go on to the short date phrases, as written.
      {"tomorrow 9am", aug(13)},
      {" Next Friday at 14:30 ", aug(21)},
      {"tonight 23:59", aug(12)},
      {"in two days", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_deadline_phrase(c.phrase, now), c.expected) << "'" << c.phrase << "'";
  }
}

TEST(Deadline, PhrasesUseTheUtcDateAroundMidnight) {
  // 23:30 UTC on the 12th: "today" is the 12th whatever the user's zone says.
  const base::SystemTime late = *base::parse_rfc3339("2026-08-12T23:30:00Z");
  EXPECT_EQ(resolve_deadline_phrase("today", late), aug(12));
  EXPECT_EQ(resolve_deadline_phrase("TOMORROW", late), aug(13));
}

TEST(Deadline, ShortDatePhrasesGiveTheirLocalDate) {
  // 03:00 on the 12th in Los Angeles; 23:59 there is the 13th in UTC.
  vantlecor::test::ScopedTimeZone zone("America/Los_Angeles");
  const base::SystemTime now = *base::parse_rfc3339("2026-08-12T10:00:00Z");
  EXPECT_EQ(resolve_deadline_phrase("tonight 23:59", now), aug(12));
  EXPECT_EQ(resolve_deadline_phrase("by EOD Friday", now), aug(14));
  EXPECT_EQ(resolve_deadline_phrase("Aug 20th", now), aug(20));
}

TEST(Deadline, NextWeekDateIsTheMondayAfterTheComingOne) {
  for (unsigned d = 10; d <= 16; ++d) {
    const sys_days next = next_week_date(aug(d));
    EXPECT_EQ(std::chrono::weekday(next), std::chrono::Monday) << d;
    EXPECT_EQ(next, d == 10 ? aug(17) : aug(24)) << d;
  }
}

}  // namespace
}  // namespace vantlecor::classify
