// The activity-timeline answers, byte for byte, in zones on both sides of UTC: the times are
// written on the local clock whatever zone the records were stamped in.
#include "retrieval/timeline_answers.h"

#include <gtest/gtest.h>

#include "support/scoped_time_zone.h"

namespace vantlecor::retrieval {
namespace {

using storage::ActivityAtInstant;
using storage::FocusSessionRow;

struct Zone {
  const char* tz;
  const char* offset;  // of 2026-03-03 there
};
constexpr Zone kZones[] = {{"UTC", "+00:00"}, {"America/New_York", "-05:00"}, {"Asia/Kolkata", "+05:30"}};

class TimelineAnswers : public ::testing::TestWithParam<Zone> {
 protected:
  // 2026-03-03 (a Tuesday) at `hh:mm` on the local clock.
  std::string at(const char* hh_mm) const { return std::string("2026-03-03T") + hh_mm + ":00" + GetParam().offset; }
  FocusSessionRow session(std::string app, std::string title, const char* gained,
                          std::optional<const char*> lost = std::nullopt,
                          std::optional<std::string> domain = std::nullopt) const {
    return {.app_name = std::move(app),
            .window_title = std::move(title),
            .gained_at = at(gained),
            .lost_at = lost ? std::optional(at(*lost)) : std::nullopt,
            .domain = std::move(domain)};
  }
  test::ScopedTimeZone zone{GetParam().tz};
};

constexpr std::string_view kMoment =
    "Deterministic answer from the activity timeline (treat as ground truth for the asked moment):\n";

TEST_P(TimelineAnswers, TheRangeOfThePartsExample) {
  const std::vector<FocusSessionRow> sessions = {session("chrome.exe", "Pull requests", "14:01"),
                                                 session("chrome.exe", "Inbox", "14:20"),
                                                 session("Code.exe", "notes.txt", "14:40"),
                                                 session("slack.exe", "", "15:15")};
  EXPECT_EQ(activity_range_answer(sessions, at("14:00"), at("16:00")),
            "Deterministic answer from the activity timeline (treat as ground truth for the asked 2:00 PM\u20134:00 "
            "PM range) \u2014 every app/window that held focus in the span, in order. Do NOT claim a single capture "
            "is the whole range:\n"
            "2:01 PM \u00b7 chrome \u2014 Pull requests\n"
            "2:40 PM \u00b7 Code \u2014 notes.txt\n"
            "3:15 PM \u00b7 slack");
}

TEST_P(TimelineAnswers, RangeRunsDomainsAndTheCounter) {
  std::vector<FocusSessionRow> alternating;
  for (int i = 0; i < 13; ++i)
    alternating.push_back(session(i % 2 ? "b" : "a", "", fmt::format("09:{:02}", i).c_str()));
  const auto thirteen = activity_range_answer(alternating, at("09:00"), at("10:00"));
  ASSERT_TRUE(thirteen);
  EXPECT_TRUE(thirteen->ends_with("\n9:11 AM \u00b7 b\n(+1 more app switches)")) << *thirteen;
  EXPECT_EQ(std::ranges::count(*thirteen, '\n'), 13);

  std::vector<FocusSessionRow> one_app(13, session("a", "", "09:00"));
  const auto folded = activity_range_answer(one_app, at("09:00"), at("10:00"));
  ASSERT_TRUE(folded);
  EXPECT_TRUE(folded->ends_with(":\n9:00 AM \u00b7 a")) << *folded;

  auto browsing = session("firefox.exe.exe", "  Docs  ", "00:05", std::nullopt, "example.org");
  auto unparsable = session("X.EXE", "t", "00:06");
  unparsable.gained_at = "yesterday";
  const std::vector<FocusSessionRow> mixed = {browsing, unparsable, session(".exe", "", "00:07", std::nullopt, "")};
  const auto text = activity_range_answer(mixed, at("00:00"), at("01:00"));
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->ends_with("12:05 AM \u00b7 firefox on example.org \u2014 Docs\n \u00b7 X.EXE \u2014 t\n12:07 AM \u00b7 "))
      << *text;

  EXPECT_EQ(activity_range_answer(mixed, at("00:00"), "later"), std::nullopt);
  EXPECT_EQ(activity_range_answer({}, at("00:00"), at("01:00")), std::nullopt);
}

TEST_P(TimelineAnswers, TheMomentCases) {
  struct Case {
    std::string name;
    ActivityAtInstant at;
    std::optional<std::string> lines;  // after the header
  };
  const std::string label = "3:05 PM on Tue Mar 3";
  const storage::ActivityCardRow card{.title = "Reviewing the turbine contract", .summary = "   "};
  const Case cases[] = {
      {"a browser session with its domain, a padded title and a card with a blank summary",
       {at("15:05"), {session("chrome.exe", "  Contract v3  ", "15:00", "15:30", "docs.example.com")}, card, {}},
       "At " + label + " the user was in chrome on docs.example.com.\nWindow: Contract v3\n"
                       "Activity at the time: Reviewing the turbine contract"},
      {"an empty domain, and a card's summary on its own line",
       {at("15:05"),
        {session("Code.exe", "", "15:00", std::nullopt, "")},
        storage::ActivityCardRow{.title = "", .summary = " Wrote tests "},
        storage::ActivitySegmentRow{.summary = "segment"}},
       "At " + label + " the user was in Code.\nActivity at the time: \nWrote tests"},
      {"a segment without a card, and a blank one adds nothing",
       {at("15:05"), {}, std::nullopt, storage::ActivitySegmentRow{.summary = " Planning "}},
       "Activity at the time:  Planning "},
      {"no session holds it: the apps around it, once each, in byte order",
       {at("15:05"),
        {session("Code.exe", "", "14:50", "15:00"), session("chrome.exe", "", "15:00", "15:05"),
         session("Code.exe", "", "15:06", "15:20")},
        std::nullopt,
        storage::ActivitySegmentRow{.summary = "  "}},
       "Around " + label + " the apps in focus were: Code, chrome."},
      {"a gainedAt equal to the instant holds it",
       {at("15:05"), {session("a.exe", "", "15:05", "15:06")}, std::nullopt, std::nullopt},
       "At " + label + " the user was in a."},
      {"nothing known", {at("15:05"), {}, std::nullopt, storage::ActivitySegmentRow{.summary = " "}}, std::nullopt},
      {"an instant that does not parse", {"at three", {session("a", "", "15:00")}, card, std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto answer = activity_moment_answer(c.at);
    if (!c.lines) {
      EXPECT_EQ(answer, std::nullopt) << c.name;
    } else {
      EXPECT_EQ(answer, std::string(kMoment) + *c.lines) << c.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, TimelineAnswers, ::testing::ValuesIn(kZones),
                         [](const auto& info) {
                           std::string name = info.param.tz;
                           std::ranges::replace(name, '/', '_');
                           return name;
                         });

TEST(SpanContainsInstant, TheBoundsOfASession) {
  struct Case {
    std::string_view start;
    std::optional<std::string> end;
    std::string_view instant;
    bool holds;
  };
  const Case cases[] = {
      {"2026-03-03T15:00:00Z", "2026-03-03T15:05:00Z", "2026-03-03T15:05:00Z", false},  // lostAt equal
      {"2026-03-03T15:05:00Z", "2026-03-03T15:06:00Z", "2026-03-03T15:05:00Z", true},   // gainedAt equal
      {"2026-03-03T15:00:00", "2026-03-03 15:10:00", "2026-03-03T16:05:00+01:00", true},  // naive texts as UTC
      {"2026-03-03T15:00:00Z", "soon", "2026-03-04T00:00:00Z", true},  // an unparsable end leaves it open
      {"2026-03-03T15:00:00Z", std::nullopt, "2026-03-03T14:59:59Z", false},
      {"whenever", std::nullopt, "2026-03-03T15:00:00Z", false},
      {"2026-03-03T15:00:00Z", std::nullopt, "now", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(storage::span_contains_instant(c.start, c.end, c.instant), c.holds) << c.start << " " << c.instant;
}

}  // namespace
}  // namespace vantlecor::retrieval
