// The activity retriever on a migrated vault: cards of a window with their salience floor,
// the fall-back to segments, the merge of segments that continue one piece of work, and the
// scores and failures.
#include "retrieval/activity.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/log_capture.h"
#include "window_vault.h"

namespace vantlecor::retrieval {
namespace {

using window_test::CardRow;
using window_test::candidate_ids;
using window_test::SegmentRow;
using window_test::Step;
using window_test::window_of;
using window_test::WindowVault;
using Ids = std::vector<std::string>;

// The window from 2026-03-09T00:00:00+00:00 lasting `hours`.
std::optional<TimeWindow> span_of(int hours) {
  const auto start = window_test::instant_of("2026-03-09T00:00:00Z");
  return window_of("2026-03-09T00:00:00+00:00",
                base::format_rfc3339(start + std::chrono::hours(hours), base::Fraction::None, base::Zone::Colon));
}

TEST(ActivityRetriever, WithoutALowerBoundNothingIsRead) {
  WindowVault v;
  v.card({.start = "2026-03-09T09:00:00+00:00", .end = "2026-03-09T10:00:00+00:00", .title = "Work", .salience = 90});
  EXPECT_TRUE(retrieve_activity_segments(std::nullopt, v.sources()).empty());
  EXPECT_TRUE(retrieve_activity_segments(window_of(std::nullopt, "2026-03-10T00:00:00+00:00"), v.sources()).empty());
  EXPECT_EQ(v.steps.count(), 0u);
}

// Over 37 hours or more, a card under salience 35 stays only with 15 minutes of active time.
TEST(ActivityRetriever, WideWindowsRaiseTheSalienceFloor) {
  struct Case {
    std::optional<TimeWindow> window;
    Ids expected;
  };
  WindowVault v("2026-03-10T12:00:00Z");
  v.card({.start = "2026-03-09T09:00:00+00:00", .end = "2026-03-09T09:05:00+00:00", .title = "Short", .salience = 10,
          .active_seconds = 300});
  v.card({.start = "2026-03-09T10:00:00+00:00", .end = "2026-03-09T10:20:00+00:00", .title = "Long", .salience = 10,
          .active_seconds = 1200});
  v.card({.start = "2026-03-09T11:00:00+00:00", .end = "2026-03-09T11:05:00+00:00", .title = "Salient", .salience = 35,
          .active_seconds = 60});
  const std::vector<Case> cases = {
      {span_of(36), {"activity-card:3", "activity-card:1", "activity-card:2"}},
      {span_of(48), {"activity-card:3", "activity-card:2"}},
      {span_of(37), {"activity-card:3", "activity-card:2"}},
      // Open end: the range runs to now (36 hours), so the floor stays 0.
      {window_of("2026-03-09T00:00:00+00:00", std::nullopt), {"activity-card:3", "activity-card:1", "activity-card:2"}},
      // Bounds that do not parse only lower the floor; the texts still select.
      {window_of("2026-03-09", "2026-03-31"), {"activity-card:3", "activity-card:1", "activity-card:2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window->min_timestamp.value_or("-") + " .. " + c.window->max_timestamp.value_or("-"));
    EXPECT_EQ(candidate_ids(retrieve_activity_segments(c.window, v.sources())), c.expected);
  }
}

TEST(ActivityRetriever, CardsBecomeCandidatesMostSalientFirst) {
  WindowVault v;
  v.card({.start = "2026-03-09T09:00:00+00:00", .end = "2026-03-09T10:00:00+00:00", .title = "Idle time",
          .salience = 99, .category = "Idle"});
  v.card({.start = "2026-03-09T09:30:00+00:00", .end = "2026-03-09T10:00:00+00:00", .title = "Break",
          .salience = 0, .category = "idle", .summary = "  ", .detail = "coffee"});
  v.card({.start = "2026-03-09T10:00:00+00:00", .end = "2026-03-09T11:00:00+00:00", .title = " \t", .salience = 99});
  v.card({.start = "2026-03-09T11:00:00+00:00", .end = "2026-03-09T12:00:00+00:00", .title = "Falcon API",
          .salience = 35, .summary = "Wrote the client", .detail = "  ", .app = "Code.exe"});
  v.card({.start = "2026-03-09T13:00:00+00:00", .end = "2026-03-09T14:00:00+00:00", .title = "Review",
          .salience = 150, .summary = "PR 12", .detail = "two comments"});
  v.segment({.bucket = "b", .start = "2026-03-09T09:00:00+00:00", .end = "2026-03-09T09:30:00+00:00",
             .summary = "Segment", .salience = 100});
  const auto found = retrieve_activity_segments(window_of("2026-03-09T00:00:00+00:00", "2026-03-10T00:00:00+00:00"),
                                                v.sources());
  EXPECT_EQ(v.steps.count(), 1u);  // a card survived: segments are not read
  ASSERT_EQ(candidate_ids(found), (Ids{"activity-card:5", "activity-card:4", "activity-card:2"}));
  EXPECT_EQ(found[0].source_type, "ActivityCard");
  EXPECT_EQ(found[0].text, "Review\nPR 12\ntwo comments");
  EXPECT_EQ(found[0].score, 2.0f);
  EXPECT_FALSE(found[0].origin);
  EXPECT_EQ(found[1].title, "Falcon API");
  EXPECT_EQ(found[1].timestamp, "2026-03-09T11:00:00+00:00");
  EXPECT_EQ(found[1].text, "Falcon API\nWrote the client");
  EXPECT_EQ(found[1].origin, "Code.exe");
  EXPECT_EQ(found[1].score, 1.35f);
  EXPECT_EQ(found[2].text, "Break\ncoffee");
  EXPECT_EQ(found[2].score, 1.0f);
  for (std::uint32_t i = 0; i < found.size(); ++i) {
    ASSERT_EQ(found[i].hits.size(), 1u);
    EXPECT_EQ(found[i].hits[0].retriever, "activity-cards");
    EXPECT_EQ(found[i].hits[0].rank, i + 1);
    EXPECT_EQ(found[i].hits[0].score, found[i].score);
  }
}

TEST(ActivityRetriever, SegmentsStandInWhenNoCardIsUsable) {
  for (const bool cards_fail : {false, true}) {
    SCOPED_TRACE(cards_fail ? "card query fails" : "every card dropped");
    WindowVault v;
    v.card({.start = "2026-03-09T09:00:00+00:00", .end = "2026-03-09T10:00:00+00:00", .title = "Away",
            .salience = 50, .category = "Idle"});
    if (cards_fail) v.exec("DROP TABLE activity_cards");
    v.segment({.bucket = "2026-03-09T09:00", .start = "2026-03-09T09:02:00+00:00", .end = "2026-03-09T09:28:00+00:00",
               .summary = "Planning the Falcon launch", .salience = 0, .app = "Slack", .detail = "with Ana"});
    v.segment({.bucket = "2026-03-09T11:00", .start = "2026-03-09T11:00:00+00:00", .end = "2026-03-09T11:30:00+00:00",
               .summary = "Budget sheet", .salience = 60, .app = ""});
    v.segment({.bucket = "2026-03-09T12:00", .start = "2026-03-09T12:00:00+00:00", .end = "2026-03-09T12:30:00+00:00",
               .summary = "   ", .salience = 90});
    vantlecor::test::LogCapture log;
    const auto found = retrieve_activity_segments(window_of("2026-03-09T00:00:00+00:00", "2026-03-10T00:00:00+00:00"),
                                                  v.sources());
    EXPECT_TRUE(log.messages(kRetrievalTarget).empty());
    ASSERT_EQ(candidate_ids(found), (Ids{"activity-segment:2026-03-09T11:00", "activity-segment:2026-03-09T09:00"}));
    EXPECT_EQ(found[0].source_type, "ActivitySegment");
    EXPECT_EQ(found[0].title, "Budget sheet");
    EXPECT_EQ(found[0].text, "Budget sheet");
    EXPECT_FALSE(found[0].origin);
    EXPECT_EQ(found[0].score, 1.6f);
    EXPECT_EQ(found[1].text, "Planning the Falcon launch\nwith Ana");
    EXPECT_EQ(found[1].origin, "Slack");
    EXPECT_EQ(found[1].score, 1.0f);
    EXPECT_EQ(found[1].hits[0].retriever, "activity-timeline");
    EXPECT_EQ(found[1].hits[0].rank, 2u);
  }
}

// Two segments of one piece of work: the first ends at 10:00, the second starts `gap` seconds
// later, with the applications and summaries given.
struct MergeCase {
  const char* name;
  std::string first_app, second_app;
  std::int64_t gap;
  std::string second_summary;
  bool merged;
  std::string first_summary = "Falcon API client tests";
};

TEST(ActivityRetriever, MergesSegmentsThatContinueOnePieceOfWork) {
  // The first summary has the words falcon, api, client and tests: "falcon api" shares 2 of 4
  // words (one half), "falcon api docs" 2 of 5, "falcon api docs notes" 2 of 6 (one third).
  const std::vector<MergeCase> cases = {
      {"30-minute gap, half the words", "Code.exe", "code.EXE", 1800, "FALCON, api!", true},
      {"two fifths of the words", "Code.exe", "Code.exe", 1800, "falcon api docs", true},
      {"3,659 s", "Code.exe", "Code.exe", 3659, "falcon api", true},
      {"3,660 s", "Code.exe", "Code.exe", 3660, "falcon api", false},
      {"different applications", "Code.exe", "Slack.exe", 1800, "falcon api client tests", false},
      {"a third of the words", "Code.exe", "Code.exe", 1800, "falcon api docs notes", false},
      {"overlap of 179 s", "Code.exe", "Code.exe", -179, "falcon api client", true},
      {"overlap of 180 s", "Code.exe", "Code.exe", -180, "falcon api client", false},
      {"empty application", "", "", 60, "falcon api client tests", false},
      {"summaries without words", "Code.exe", "Code.exe", 60, "--", false, "?!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto end = window_test::instant_of("2026-03-09T10:00:00Z");
    const auto rfc = [](base::SystemTime t) { return base::format_rfc3339(t, base::Fraction::None, base::Zone::Colon); };
    storage::ActivitySegmentRow first{.bucket_start = "b1",
                                      .started_at = "2026-03-09T09:30:00+00:00",
                                      .ended_at = rfc(end),
                                      .active_seconds = 1000,
                                      .primary_app = c.first_app,
                                      .summary = c.first_summary,
                                      .detail = "first detail",
                                      .salience = 20,
                                      .entities_json = "[\"Falcon\"]"};
    storage::ActivitySegmentRow second{.bucket_start = "b2",
                                       .started_at = rfc(end + std::chrono::seconds(c.gap)),
                                       .ended_at = "2026-03-09T12:00:00+00:00",
                                       .active_seconds = 500,
                                       .primary_app = c.second_app,
                                       .summary = c.second_summary,
                                       .detail = std::nullopt,
                                       .salience = 40,
                                       .entities_json = std::nullopt};
    const auto merged = merge_adjacent_segments({first, second});
    if (!c.merged) {
      EXPECT_EQ(merged.size(), 2u);
      continue;
    }
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].bucket_start, "b1");
    EXPECT_EQ(merged[0].started_at, "2026-03-09T09:30:00+00:00");
    EXPECT_EQ(merged[0].ended_at, "2026-03-09T12:00:00+00:00");
    EXPECT_EQ(merged[0].active_seconds, 1500);
    EXPECT_EQ(merged[0].primary_app, c.first_app);
    // The more salient second member takes over the summary, detail and entities, absent ones too.
    EXPECT_EQ(merged[0].salience, 40);
    EXPECT_EQ(merged[0].summary, c.second_summary);
    EXPECT_FALSE(merged[0].detail);
    EXPECT_FALSE(merged[0].entities_json);
  }
}

// A run keeps growing while its successors continue it; equal salience keeps the earliest
// member's summary; a time that does not parse stops the run.
TEST(ActivityRetriever, RunsOfSegmentsMergeThroughTheRetriever) {
  WindowVault v;
  v.segment({.bucket = "2026-03-09T09:00", .start = "2026-03-09T09:00:00+00:00", .end = "2026-03-09T09:30:00+00:00",
             .summary = "Falcon API client", .salience = 30, .active_seconds = 1000, .app = "Code.exe"});
  v.segment({.bucket = "2026-03-09T10:00", .start = "2026-03-09T10:00:00+00:00", .end = "2026-03-09T10:30:00+00:00",
             .summary = "falcon api client tests", .salience = 30, .active_seconds = 1200, .app = "Code.exe"});
  v.segment({.bucket = "2026-03-09T10:30", .start = "2026-03-09T10:31:00+00:00", .end = "2026-03-09T10:59:00Z",
             .summary = "falcon api tests", .salience = 10, .active_seconds = 900, .app = "code.exe"});
  v.segment({.bucket = "2026-03-09T11:00", .start = "2026-03-09T11:00:00+00:00", .end = "later",
             .summary = "falcon api tests", .salience = 5, .active_seconds = 100, .app = "Code.exe"});
  v.segment({.bucket = "2026-03-09T11:30", .start = "2026-03-09T11:30:00+00:00", .end = "2026-03-09T11:45:00+00:00",
             .summary = "falcon api tests", .salience = 5, .active_seconds = 100, .app = "Code.exe"});
  const auto found = retrieve_activity_segments(window_of("2026-03-09T00:00:00+00:00", "2026-03-10T00:00:00+00:00"),
                                                v.sources());
  ASSERT_EQ(candidate_ids(found), (Ids{"activity-segment:2026-03-09T09:00", "activity-segment:2026-03-09T11:30"}));
  EXPECT_EQ(found[0].title, "Falcon API client");
  EXPECT_EQ(found[0].timestamp, "2026-03-09T09:00:00+00:00");
  EXPECT_EQ(found[0].score, 1.3f);
}

TEST(ActivityRetriever, KeepsTheThirtyMostSalient) {
  WindowVault v;
  for (int i = 0; i < 40; ++i)
    v.segment({.bucket = fmt::format("b{:02}", i), .start = fmt::format("2026-03-09T{:02}:{:02}:00+00:00", i / 2, i % 2 * 30),
               .end = fmt::format("2026-03-09T{:02}:{:02}:00+00:00", i / 2, i % 2 * 30 + 10), .summary = fmt::format("task {}", i),
               .salience = i % 3 == 0 ? 50 : 10, .app = fmt::format("app{}", i)});
  const auto found = retrieve_activity_segments(window_of("2026-03-09T00:00:00+00:00", "2026-03-10T00:00:00+00:00"),
                                                v.sources());
  ASSERT_EQ(found.size(), 30u);
  EXPECT_EQ(found[0].id, "activity-segment:b00");
  EXPECT_EQ(found[13].id, "activity-segment:b39");  // the 14 of salience 50 first, in time order
  EXPECT_EQ(found[14].id, "activity-segment:b01");
  EXPECT_EQ(found[29].hits[0].rank, 30u);
}

TEST(ActivityRetriever, ScoresFollowTheClampedSalience) {
  const std::vector<std::pair<std::int64_t, float>> cases = {{-5, 1.0f}, {0, 1.0f}, {35, 1.35f}, {100, 2.0f}, {250, 2.0f}};
  WindowVault v;
  for (std::size_t i = 0; i < cases.size(); ++i)
    v.card({.start = fmt::format("2026-03-09T0{}:00:00+00:00", i), .end = fmt::format("2026-03-09T0{}:30:00+00:00", i),
            .title = fmt::format("card {}", i), .salience = cases[i].first, .active_seconds = 900});
  const auto found = retrieve_activity_segments(window_of("2026-03-09T00:00:00+00:00", "2026-03-09T12:00:00+00:00"),
                                                v.sources());
  ASSERT_EQ(found.size(), cases.size());
  for (const auto& c : found) {
    const std::size_t i = static_cast<std::size_t>(c.title.back() - '0');
    EXPECT_EQ(c.score, cases[i].second) << "salience " << cases[i].first;
  }
}

// The card query fails silently; the segment query's failures are logged.
TEST(ActivityRetriever, AFailedSegmentReadIsLoggedAndGivesNothing) {
  window_test::expect_logged_failures(
      {
          {{}, true, "retrieve_activity_segments: storage error",
           "prepare list_activity_segments_in_window: no such table"},
          {{Step::Raise, Step::Raise}, false, "retrieve_activity_segments: join error", "step raised"},
          {{Step::Run, Step::Refuse}, false, "retrieve_activity_segments: join error", "task was cancelled"},
      },
      [](WindowVault& v) {
        v.segment({.bucket = "b", .start = "2026-03-09T09:00:00+00:00", .end = "2026-03-09T09:30:00+00:00",
                   .summary = "Work", .salience = 50});
      },
      [](const StorageSources& s) {
        return retrieve_activity_segments(window_of("2026-03-09T00:00:00+00:00", "2026-03-10T00:00:00+00:00"), s);
      });
}

TEST(ActivityRetriever, SummaryWordsAreLowerCasedLetterAndDigitRuns) {
  EXPECT_EQ(summary_word_set("Falcon-API v2: FALCON, Ärger; 東京 ok"),
            (std::set<std::string>{"falcon", "api", "v2", "ärger", "東京", "ok"}));
  EXPECT_TRUE(summary_word_set(" -- ; ").empty());
}

}  // namespace
}  // namespace vantlecor::retrieval
