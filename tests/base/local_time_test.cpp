// Local calendar dates and the instant a local day starts, across clock changes at midnight;
// timestamps shown in local time.
#include <gtest/gtest.h>

#include "base/local_time.h"
#include "base/time.h"
#include "support/scoped_time_zone.h"

namespace vantlecor::base {
namespace {

using std::chrono::sys_days;

sys_days day_of(const char* text) { return *parse_date(text); }

TEST(LocalMidnight, IsTheStartOfTheLocalDayEvenWhenClocksChangeAtMidnight) {
  struct Case {
    const char* zone;
    const char* day;
    const char* start;  // UTC
  };
  const Case cases[] = {
      {"UTC", "2026-03-01", "2026-03-01T00:00:00Z"},
      {"Europe/Berlin", "2026-07-01", "2026-06-30T22:00:00Z"},
      // Santiago skips 00:00-01:00 on 2026-09-06: the day starts when the gap ends.
      {"America/Santiago", "2026-09-06", "2026-09-06T04:00:00Z"},
      {"America/Santiago", "2026-09-07", "2026-09-07T03:00:00Z"},
      // Havana passes midnight twice on 2026-11-01: the earlier instant.
      {"America/Havana", "2026-11-01", "2026-11-01T04:00:00Z"},
      // A change at 02:00 leaves midnight alone.
      {"Europe/Berlin", "2026-03-29", "2026-03-28T23:00:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.day);
    test::ScopedTimeZone zone(c.zone);
    auto start = local_midnight(day_of(c.day));
    ASSERT_TRUE(start.has_value()) << start.error().chain();
    EXPECT_EQ(format_rfc3339(*start), c.start);
    // The start lies in the day it starts, and a second earlier lies in the day before.
    EXPECT_EQ(*local_date(*start), day_of(c.day));
    EXPECT_EQ(*local_date(*start - std::chrono::seconds(1)), day_of(c.day) - std::chrono::days(1));
  }
}

TEST(LocalInstants, CountsTheInstantsOfAReading) {
  test::ScopedTimeZone zone("Europe/Berlin");
  using std::chrono::hours;
  using std::chrono::minutes;
  const auto one = *local_instants(day_of("2026-03-05"), hours(10));
  EXPECT_EQ(one.count, 1);
  EXPECT_EQ(format_rfc3339(one.earlier), "2026-03-05T09:00:00Z");
  // 02:30 is skipped in spring and passed twice in autumn.
  EXPECT_EQ(local_instants(day_of("2026-03-29"), hours(2) + minutes(30))->count, 0);
  const auto two = *local_instants(day_of("2026-10-25"), hours(2) + minutes(30));
  EXPECT_EQ(two.count, 2);
  EXPECT_EQ(format_rfc3339(two.earlier), "2026-10-25T00:30:00Z");
  EXPECT_EQ(format_rfc3339(two.later), "2026-10-25T01:30:00Z");
  // Beyond what an instant holds.
  EXPECT_FALSE(local_instants(sys_days{std::chrono::year{2300} / 1 / 1}, hours(0)).has_value());
}

TEST(LocalInstant, TellsOnceSkippedAndRepeatedReadingsApart) {
  test::ScopedTimeZone zone("Europe/Berlin");
  struct Case {
    const char* reading;  // local wall clock, written as if UTC
    LocalFit fit;
    const char* first;  // UTC
  };
  const Case cases[] = {
      {"2026-07-01T12:00:00Z", LocalFit::Unique, "2026-07-01T10:00:00Z"},
      {"2026-03-29T02:30:00Z", LocalFit::Skipped, "2026-03-29T01:00:00Z"},   // the gap ends at 03:00 local
      {"2026-10-25T02:30:00Z", LocalFit::Repeated, "2026-10-25T00:30:00Z"},  // the summer-time instant
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reading);
    const auto reading = std::chrono::floor<std::chrono::seconds>(*parse_rfc3339(c.reading));
    const auto at = local_instant(reading);
    ASSERT_TRUE(at.has_value()) << at.error().chain();
    EXPECT_EQ(at->fit, c.fit);
    EXPECT_EQ(format_rfc3339(at->first), c.first);
  }
}

TEST(LocalMidnight, FailsForAnUnknownZone) {
  test::ScopedTimeZone zone("Nowhere/Atlantis");
  EXPECT_FALSE(local_midnight(day_of("2026-03-01")).has_value());
  EXPECT_FALSE(local_date(*parse_rfc3339("2026-03-01T12:00:00Z")).has_value());
}

TEST(LocalTimestampText, ShowsTheLocalDateAndTimeOrTheTextUnchanged) {
  struct Case {
    const char* zone;
    const char* input;
    const char* datetime;
    const char* date;
  };
  const Case cases[] = {
      // Two hours ahead of UTC.
      {"Etc/GMT-2", "2026-05-07T19:05:00Z", "Thu May 7, 2026 9:05 PM", "Thu May 7, 2026"},
      // Just before midnight UTC, in a zone ahead: the next day, and its weekday.
      {"Asia/Tokyo", "2026-05-07T23:30:00Z", "Fri May 8, 2026 8:30 AM", "Fri May 8, 2026"},
      // A zone behind UTC moves the other way; an offset in the text is honoured.
      {"America/New_York", "2026-01-01T02:00:00+01:00", "Wed Dec 31, 2025 8:00 PM", "Wed Dec 31, 2025"},
      // A space (or a lower-case "t") for the separator, and fractional seconds.
      {"UTC", "2026-05-07 09:05:00Z", "Thu May 7, 2026 9:05 AM", "Thu May 7, 2026"},
      {"UTC", "2026-05-07t09:05:59.999z", "Thu May 7, 2026 9:05 AM", "Thu May 7, 2026"},
      // Hours 0 and 12 are 12 AM and 12 PM.
      {"UTC", "2026-05-07T00:07:00Z", "Thu May 7, 2026 12:07 AM", "Thu May 7, 2026"},
      {"UTC", "2026-05-07T12:00:00Z", "Thu May 7, 2026 12:00 PM", "Thu May 7, 2026"},
      // Not an RFC 3339 date-time: unchanged.
      {"UTC", "2026-05-07", "2026-05-07", "2026-05-07"},
      {"UTC", "2026-05-07T09:05:00Z tomorrow", "2026-05-07T09:05:00Z tomorrow", "2026-05-07T09:05:00Z tomorrow"},
      {"UTC", "2026-05-07T09:05:00", "2026-05-07T09:05:00", "2026-05-07T09:05:00"},
      {"UTC", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.input);
    test::ScopedTimeZone zone(c.zone);
    EXPECT_EQ(format_local_datetime(c.input), c.datetime);
    EXPECT_EQ(format_local_date(c.input), c.date);
  }
}

}  // namespace
}  // namespace vantlecor::base
