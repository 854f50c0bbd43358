// The meeting transcript retriever on a migrated vault: the recent and windowed lists, their
// merge, the length floor, single-bound windows and the failures of each list.
#include "retrieval/meetings.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/log_capture.h"
#include "window_vault.h"

namespace vantlecor::retrieval {
namespace {

using window_test::filled_text;
using window_test::candidate_ids;
using window_test::Step;
using window_test::window_of;
using window_test::WindowVault;
using Ids = std::vector<std::string>;

storage::test::Item transcript_item(const std::string& id, const std::string& timestamp, std::optional<std::string> title,
                               std::size_t length = 250) {
  return {.id = id,
          .source_type = "MeetingTranscript",
          .source_id = "rec-" + id,
          .timestamp = timestamp,
          .title = std::move(title),
          .text = filled_text(length),
          .app_name = std::nullopt};
}

// Five transcripts of March 2026, one a day, and a short one that never counts.
void seed_meetings(WindowVault& v) {
  for (int day = 1; day <= 5; ++day)
    v.item(transcript_item(fmt::format("m{}", day), fmt::format("2026-03-0{}T10:00:00+00:00", day),
                      day == 5 ? std::optional<std::string>("") : fmt::format("Meeting {}", day)));
  v.item(transcript_item("short", "2026-03-06T10:00:00+00:00", "Quick call", 150));
}

TEST(MeetingTranscripts, RecentAndWindowedListsMerge) {
  WindowVault v;
  seed_meetings(v);
  const auto found = retrieve_meeting_transcripts(
      true, true, window_of("2026-03-02T00:00:00+00:00", "2026-03-03T23:00:00+00:00"), v.sources());
  ASSERT_EQ(candidate_ids(found), (Ids{"m5", "m4", "m3", "m2"}));
  EXPECT_EQ(found[0].score, 2.0f);
  EXPECT_EQ(found[0].title, "Meeting transcript");
  EXPECT_EQ(found[0].source_type, "MeetingTranscript");
  EXPECT_EQ(found[0].text, filled_text(250));
  EXPECT_EQ(found[1].score, 1.9f);
  // m3 is both the third recent and the newest windowed transcript: one candidate, two hits.
  EXPECT_EQ(found[2].score, 1.8f);
  ASSERT_EQ(found[2].hits.size(), 2u);
  EXPECT_EQ(found[2].hits[0].retriever, "meeting-recent");
  EXPECT_EQ(found[2].hits[0].rank, 3u);
  EXPECT_EQ(found[2].hits[1].retriever, "meeting-today");
  EXPECT_EQ(found[2].hits[1].rank, 1u);
  EXPECT_EQ(found[2].hits[1].score, 1.0f / 61.0f);
  EXPECT_EQ(found[3].score, 1.0f / 62.0f);
  EXPECT_EQ(found[3].hits[0].retriever, "meeting-today");
  EXPECT_EQ(found[3].hits[0].rank, 2u);
}

// Without the recent list, a window with one bound: an open start passes every time; an open
// end runs up to now, so "meetings since Monday" finds this week's.
TEST(MeetingTranscripts, SingleBoundWindows) {
  struct Case {
    std::optional<TimeWindow> window;
    Ids expected;
  };
  WindowVault v("2026-03-04T12:00:00Z");
  seed_meetings(v);
  const std::vector<Case> cases = {
      {window_of(std::nullopt, "2026-03-02T10:00:00+00:00"), {"m2", "m1"}},
      {window_of("2026-03-02T00:00:00+00:00", std::nullopt), {"m4", "m3", "m2"}},
      {window_of(std::nullopt, std::nullopt), {}},
      {std::nullopt, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(candidate_ids(retrieve_meeting_transcripts(true, false, c.window, v.sources())), c.expected);
  }
  EXPECT_EQ(v.steps.count(), 2u);  // no window, no recent list: nothing read
  EXPECT_TRUE(retrieve_meeting_transcripts(false, true, window_of("2026-03-01T00:00:00+00:00", "2026-03-31T00:00:00+00:00"),
                                           v.sources())
                  .empty());
  EXPECT_EQ(v.steps.count(), 2u);
}

TEST(MeetingTranscripts, ShortTranscriptsNeverCount) {
  WindowVault v;
  v.item(transcript_item("short", "2026-03-06T10:00:00+00:00", "Quick call", 150));
  v.item(transcript_item("just-enough", "2026-03-05T10:00:00+00:00", "Sync", 200));
  v.item(transcript_item("just-short", "2026-03-05T11:00:00+00:00", "Sync", 199));
  EXPECT_EQ(candidate_ids(retrieve_meeting_transcripts(true, true, window_of("2026-03-01T00:00:00+00:00", "2026-03-31T00:00:00+00:00"),
                                             v.sources())),
            (Ids{"just-enough"}));
}

TEST(MeetingTranscripts, EachListFailsOnItsOwn) {
  struct Case {
    std::vector<Step> script;
    bool broken;
    Ids messages;
    Ids found;
  };
  const std::vector<Case> cases = {
      {{Step::Raise, Step::Refuse},
       false,
       {"retrieve_meeting_transcripts: recency join error", "retrieve_meeting_transcripts: windowed join error"},
       {}},
      {{},
       true,
       {"retrieve_meeting_transcripts: recency storage error", "retrieve_meeting_transcripts: windowed storage error"},
       {}},
      {{Step::Refuse}, false, {"retrieve_meeting_transcripts: recency join error"}, {"m3", "m2"}},
      {{Step::Run, Step::Raise}, false, {"retrieve_meeting_transcripts: windowed join error"}, {"m5", "m4", "m3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.messages.back());
    WindowVault v;
    seed_meetings(v);
    v.steps = vantlecor::test::ScriptedSteps(c.script);
    vantlecor::test::LogCapture log;
    const auto found = retrieve_meeting_transcripts(
        true, true, window_of("2026-03-02T00:00:00+00:00", "2026-03-03T23:00:00+00:00"),
        c.broken ? v.broken_sources() : v.sources());
    EXPECT_EQ(candidate_ids(found), c.found);
    EXPECT_EQ(log.messages(kRetrievalTarget), c.messages);
    for (const auto& e : log.events()) {
      if (e.target == kRetrievalTarget) {
        EXPECT_FALSE(e.fields.at("error").empty());
      }
    }
  }
}

}  // namespace
}  // namespace vantlecor::retrieval
