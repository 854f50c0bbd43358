#include "inbound/chat_turn_resolution.h"

#include <gtest/gtest.h>

#include "support/scoped_time_zone.h"

namespace vantlecor::inbound {
namespace {

using namespace std::chrono;

base::SystemTime utc(year_month_day day, hours h, minutes m = minutes(0)) { return sys_days(day) + h + m; }

inference::RawTurn raw(std::string sender, std::string text, std::string kind, std::string value, std::string time) {
  return {std::move(sender), {std::move(kind), std::move(value), std::move(time)}, std::move(text)};
}

TEST(ChatTurnClockTime, ReadsTwelveHourTimesOnly) {
  const std::pair<const char*, std::optional<minutes>> cases[] = {
      {"12:00 AM", minutes(0)},
      {"12:15 pm", 12h + 15min},
      {"0:30 pm", 12h + 30min},
      {"13:05 am", 13h + 5min},
      {"13:00 pm", std::nullopt},
      {"21:30", std::nullopt},
      {" 9:13AM ", 9h + 13min},
      {"at 9:13 am", 9h + 13min},
      {"9:60 am", std::nullopt},
      {"", std::nullopt},
      {"sent 11:59 PM, read", 23h + 59min},
  };
  for (const auto& [text, time] : cases) EXPECT_EQ(parse_clock_time(text), time) << text;
}

TEST(ChatTurnResolution, DatesEachKindAgainstTheObservation) {
  // Tuesday 2026-07-14, 15:00 at +02:00.
  const auto anchor = observation_anchor_at(utc(2026y / 7 / 14, 13h), 7200);
  ASSERT_EQ(anchor.local_date, sys_days(2026y / 7 / 14));
  const std::string captured = "Ann  Smith\nFirst LINE\nsecond line\nthird\nfourth\nfifth\nsixth\nseventh\neighth";
  struct Case {
    std::vector<inference::RawTurn> turns;
    std::vector<std::optional<base::SystemTime>> times;  // per turn; none: dropped
  };
  const Case cases[] = {
      // A first clock turn takes the anchor's date; a later one the date of the last kept turn.
      {{raw("Ann", "first line", "clock", "", "9:00 AM"),
        raw("Ann", "second  line", "absolute", "2026-07-10", "1:00 PM"), raw("Ann", "third", "clock", "", "9:00 AM")},
       {utc(2026y / 7 / 14, 7h), utc(2026y / 7 / 10, 11h), utc(2026y / 7 / 10, 7h)}},
      // Dropped turns leave the running date alone.
      {{raw("Ann", "second line", "absolute", "2026-07-10", "1:00 PM"), raw("Ann", "third", "none", "", ""),
        raw("Ann", "fourth", "", "", "9:00 AM"), raw("Ann", "fifth", "absolute", "July 9", "9:00 AM"),
        raw("Ann", "sixth", "clock", "", "9:00 AM")},
       {utc(2026y / 7 / 10, 11h), std::nullopt, std::nullopt, std::nullopt, utc(2026y / 7 / 10, 7h)}},
      // Today in the evening is clamped to the observation; yesterday and "Yesterday" resolve.
      {{raw("Ann", "first line", "relative", "today", "9:00 PM"),
        raw("Ann", "third", " Relative ", "Yesterday", "11:50 PM"),
        raw("Ann", "fourth", "relative", "tomorrow", "9:00 AM")},
       {anchor.at, utc(2026y / 7 / 13, 21h, 50min), std::nullopt}},
      // A weekday is the one on or before the observation, a week back when that is still ahead.
      {{raw("Ann", "first line", "weekday", "Tuesday", "4:00 PM"), raw("Ann", "third", "WEEKDAY", "tue", "2:00 PM"),
        raw("Ann", "fourth", "weekday", "Wednesday", "8:00 AM"), raw("Ann", "fifth", "weekday", "tu", "8:00 AM"),
        raw("Ann", "sixth", "weekday", "Someday", "8:00 AM")},
       {utc(2026y / 7 / 7, 14h), utc(2026y / 7 / 14, 12h), utc(2026y / 7 / 8, 6h), std::nullopt, std::nullopt}},
      // Text not in the capture, blank text and a missing time drop the turn.
      {{raw("Ann", "FIRST\tline", "clock", "", "9:00 AM"), raw("Ann", "first lime", "clock", "", "9:00 AM"),
        raw("Ann", "   ", "clock", "", "9:00 AM"), raw("Ann", "third", "clock", "", "21:00")},
       {utc(2026y / 7 / 14, 7h), std::nullopt, std::nullopt, std::nullopt}},
      // A local time past midnight lands on the previous UTC day; the dateline date stays local.
      {{raw("Ann", "first line", "clock", "", "12:30 AM"), raw("Ann", "third", "clock", "", "1:00 AM")},
       {utc(2026y / 7 / 13, 22h, 30min), utc(2026y / 7 / 13, 23h)}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const auto kept = resolve_turns(c.turns, anchor, {}, captured);
    std::vector<base::SystemTime> expected;
    for (std::size_t t = 0; t < c.turns.size(); ++t) {
      if (!c.times[t]) continue;
      expected.push_back(*c.times[t]);
    }
    std::vector<base::SystemTime> got;
    for (const auto& k : kept) got.push_back(k.content_time);
    EXPECT_EQ(got, expected) << "case " << i;
  }

  // Yesterday just after local midnight.
  const auto night = observation_anchor_at(utc(2026y / 7 / 13, 22h, 10min), 7200);
  const auto late = resolve_turns({raw("Ann", "third", "relative", "yesterday", "11:50 PM")}, night, {}, captured);
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].content_time, utc(2026y / 7 / 13, 21h, 50min));
}

TEST(ChatTurnResolution, TrimsAndMarksTheOwnersTurns) {
  const auto anchor = observation_anchor_at(utc(2026y / 7 / 14, 13h), 0);
  const std::string captured = "hello there\nbye";
  const auto kept =
      resolve_turns({raw("  Ann ", "  hello there ", "clock", "", "9:00 AM"), raw("Bo", "bye", "clock", "", "9:00 AM")},
                    anchor, {"   ", "Joanne Smith"}, captured);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], (CapturedTurn{"Ann", "hello there", utc(2026y / 7 / 14, 9h), true}));
  EXPECT_FALSE(kept[1].is_from_user);
  EXPECT_FALSE(resolve_turns({raw("Ann", "bye", "clock", "", "9:00 AM")}, anchor, {}, captured).at(0).is_from_user);

  const std::tuple<const char*, const char*, bool> names[] = {
      {"ann", "Joanne  SMITH", true}, {"Joanne Smith", "joanne smith", true},
      {"Bo", "Joanne", false},        {"", "Joanne", false},
      {" \n ", " ", false},
  };
  for (const auto& [a, b, same] : names) {
    EXPECT_EQ(compare_sender_names(a, b), same) << a << " / " << b;
    EXPECT_EQ(compare_sender_names(b, a), same) << b << " / " << a;
  }
}

TEST(ChatTurnResolution, TheLocalOffsetComesFromTheTimeZone) {
  test::ScopedTimeZone zone("America/New_York");
  const auto summer = observation_anchor(utc(2026y / 7 / 14, 2h));
  EXPECT_EQ(summer.utc_offset, -4 * 3600);
  EXPECT_EQ(summer.local_date, sys_days(2026y / 7 / 13));
  EXPECT_EQ(observation_anchor(utc(2026y / 1 / 14, 2h)).utc_offset, -5 * 3600);
}

}  // namespace
}  // namespace vantlecor::inbound
