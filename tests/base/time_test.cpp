#include "base/time.h"

#include <gtest/gtest.h>

namespace vantlecor::base {
namespace {

using namespace std::chrono;

// 2026-12-15T21:30:53 UTC plus `ns` nanoseconds.
SystemTime at(std::int64_t ns = 0) {
  return SystemTime(sys_days(year{2026} / December / 15) + 21h + 30min + 53s + nanoseconds(ns));
}

TEST(Rfc3339, WritesEachFractionStyle) {
  struct Case {
    std::int64_t ns;
    Fraction fraction;
    Zone zone;
    const char* text;
  };
  const Case cases[] = {
      {123456789, Fraction::None, Zone::Z, "2026-12-15T21:30:53Z"},
      {123456789, Fraction::Millis, Zone::Z, "2026-12-15T21:30:53.123Z"},
      {123456789, Fraction::Micros, Zone::Z, "2026-12-15T21:30:53.123456Z"},
      {123456789, Fraction::Nanos, Zone::Z, "2026-12-15T21:30:53.123456789Z"},
      {0, Fraction::Millis, Zone::Colon, "2026-12-15T21:30:53.000+00:00"},
      {0, Fraction::Auto, Zone::Colon, "2026-12-15T21:30:53+00:00"},
      {250000000, Fraction::Auto, Zone::Colon, "2026-12-15T21:30:53.250+00:00"},
      {250001000, Fraction::Auto, Zone::Colon, "2026-12-15T21:30:53.250001+00:00"},
      {250000001, Fraction::Auto, Zone::Colon, "2026-12-15T21:30:53.250000001+00:00"},
      {0, Fraction::Trimmed, Zone::Z, "2026-12-15T21:30:53Z"},
      {250000000, Fraction::Trimmed, Zone::Z, "2026-12-15T21:30:53.25Z"},
      {1000, Fraction::Trimmed, Zone::Z, "2026-12-15T21:30:53.000001Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339(at(c.ns), c.fraction, c.zone), c.text);
}

TEST(Rfc3339, WritesOffsetsAndTimesBeforeTheEpoch) {
  EXPECT_EQ(format_rfc3339_at(at(), -6h), "2026-12-15T15:30:53-06:00");
  EXPECT_EQ(format_rfc3339_at(at(), 5h + 45min, Fraction::Millis), "2026-12-16T03:15:53.000+05:45");
  EXPECT_EQ(format_rfc3339_at(at(), 0min), "2026-12-15T21:30:53+00:00");
  // Floors, not truncates towards zero: half a second before 1970 is 23:59:59.5.
  EXPECT_EQ(format_rfc3339(SystemTime(-500ms), Fraction::Millis), "1969-12-31T23:59:59.500Z");
}

TEST(Rfc3339, ParsesLenientForms) {
  struct Case {
    const char* text;
    std::int64_t ns;  // offset from at()
    int offset_minutes;
  };
  const Case cases[] = {
      {"2026-12-15T21:30:53Z", 0, 0},
      {"2026-12-15t21:30:53z", 0, 0},
      {"2026-12-15 21:30:53Z", 0, 0},
      {"2026-12-15T21:30:53+00:00", 0, 0},
      {"2026-12-15T21:30:53-00:00", 0, 0},
      {"2026-12-15T15:30:53-06:00", 0, -360},
      {"2026-12-16T03:15:53+05:45", 0, 345},
      {"2026-12-15T21:30:53.1Z", 100000000, 0},
      {"2026-12-15T21:30:53.123456Z", 123456000, 0},
      {"2026-12-15T21:30:53.1234567891234Z", 123456789, 0},  // digits past nanoseconds dropped
      {"2026-12-15T21:30:59.5+00:00", 6500000000, 0},
      {"2026-12-15T21:30:60Z", 7000000000, 0},  // leap second
  };
  for (const auto& c : cases) {
    auto r = parse_rfc3339_zoned(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().message;
    EXPECT_EQ(r->time, at(c.ns)) << c.text;
    EXPECT_EQ(r->offset, minutes(c.offset_minutes)) << c.text;
  }
}

TEST(Rfc3339, RejectsWithReason) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "premature end of input"},
      {"2026-12-15", "premature end of input"},
      {"2026-12-15T21:30:53", "premature end of input"},
      {"2026-12-15T21:30:53.", "premature end of input"},
      {"2026-12-15T21:30:53+01", "premature end of input"},
      {"2026-12-15X21:30:53Z", "input contains invalid characters"},
      {"2026/12/15T21:30:53Z", "input contains invalid characters"},
      {"2026-12-15T21:30:53.Z", "input contains invalid characters"},
      {"2026-12-15T21:30:53+0100", "input contains invalid characters"},
      {" 2026-12-15T21:30:53Z", "input contains invalid characters"},
      {"2026-12-15T21:30:53Z ", "trailing input"},
      {"2026-13-15T21:30:53Z", "input is out of range"},
      {"2026-02-29T21:30:53Z", "input is out of range"},
      {"2026-12-15T24:00:00Z", "input is out of range"},
      {"2026-12-15T21:60:00Z", "input is out of range"},
      {"2026-12-15T21:30:53+24:00", "input is out of range"},
      {"9999-12-31T23:59:59Z", "input is out of range"},  // beyond what the clock can hold
  };
  for (const auto& c : cases) {
    auto r = parse_rfc3339(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.error) << c.text;
  }
  EXPECT_TRUE(parse_rfc3339("2024-02-29T00:00:00Z"));  // leap day
}

TEST(Rfc3339, RoundTripsAtFullPrecision) {
  for (std::int64_t ns : {0LL, 1LL, 999999999LL, -1LL}) {
    const SystemTime t = at(ns);
    EXPECT_EQ(parse_rfc3339(format_rfc3339(t, Fraction::Nanos)).value(), t);
    EXPECT_EQ(parse_rfc3339(format_rfc3339_at(t, -150min, Fraction::Auto)).value(), t);
  }
}

TEST(Date, WritesAndParsesUtcDays) {
  EXPECT_EQ(format_date(at()), "2026-12-15");
  EXPECT_EQ(format_date(SystemTime(-1ns)), "1969-12-31");
  EXPECT_EQ(parse_date("2024-02-29").value(), sys_days(year{2024} / February / 29));
  EXPECT_EQ(parse_date("2023-02-29").error().message, "input is out of range");
  EXPECT_EQ(parse_date("2023-02-2").error().message, "premature end of input");
  EXPECT_EQ(parse_date("2023-02-28T").error().message, "trailing input");
}

TEST(ClockTime, ReadsHoursAndMinutesOrNothing) {
  struct Case {
    const char* text;
    int hours;  // -1: nothing
    int minutes;
  };
  const Case cases[] = {
      {"09:30", 9, 30},
      {"9:30", 9, 30},
      {" 9 : 30 ", 9, 30},
      {"\t09:30\n", 9, 30},
      {"\u00A09:\u300030\u2028", 9, 30},  // Unicode white space is trimmed too
      {"+9:+30", 9, 30},
      {" +9 :+30", 9, 30},
      {"7:5", 7, 5},
      {"23:59", 23, 59},
      {"00:00", 0, 0},  // midnight is a time, not nothing
      {"0000023:000059", 23, 59},
      {"24:00", -1, 0},
      {"12:60", -1, 0},
      {"-1:00", -1, 0},
      {"-0:00", -1, 0},
      {"9:-0", -1, 0},
      {"+:30", -1, 0},  // a lone sign
      {"++9:30", -1, 0},
      {"+ 9:30", -1, 0},
      {"9 1:30", -1, 0},
      {"12", -1, 0},
      {"", -1, 0},
      {":30", -1, 0},
      {"12:", -1, 0},
      {" :30", -1, 0},
      {"12: ", -1, 0},
      {"12:30:00", -1, 0},
      {"9h:30", -1, 0},
      {"\uFF19:30", -1, 0},  // a fullwidth digit is no ASCII digit
      {"0x9:30", -1, 0},
      {"9.5:30", -1, 0},
      // Past 32 bits: must not wrap round to a small valid number.
      {"4294967296:00", -1, 0},
      {"00:4294967296", -1, 0},
      {"4294967295:00", -1, 0},
      {"18446744073709551616:00", -1, 0},
      {"00:18446744073709551617", -1, 0},
  };
  for (const auto& c : cases) {
    const auto got = parse_colon_number(c.text);
    if (c.hours < 0) {
      EXPECT_FALSE(got) << '"' << c.text << "\" read " << got->count();
    } else {
      ASSERT_TRUE(got) << '"' << c.text << '"';
      EXPECT_EQ(got->count(), c.hours * 3600 + c.minutes * 60) << '"' << c.text << '"';
    }
  }
}

}  // namespace
}  // namespace vantlecor::base
