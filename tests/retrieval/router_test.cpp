// One search phrasing's retrieval: which retrievers a request arms (a table of requests), the
// concurrent runner on real threads with scripted branches, and the fusion of the fifteen
// lists with its whole-day widening, cap and forward-looking suppression.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "retrieval/router.h"
#include "retrieval/runner.h"
#include "support/log_capture.h"
#include "support/scoped_time_zone.h"
#include "window_vault.h"

namespace vantlecor::retrieval {
namespace {

using window_test::candidate_ids;
using window_test::instant_of;

const base::SystemTime kNow = instant_of("2026-03-10T12:00:00Z");

RetrievalCandidate candidate(std::string id, float score, std::string type = "Document", std::string stamp = "",
                             std::string label = "test") {
  RetrievalCandidate c;
  c.id = std::move(id);
  c.source_type = std::move(type);
  c.timestamp = std::move(stamp);
  c.title = c.id;
  c.score = score;
  c.hits.push_back({.retriever = std::move(label), .rank = 1, .score = score});
  return c;
}

std::set<Slot> armed_slots(const RetrieverArming& a) {
  std::set<Slot> out;
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    if (a.armed[i]) out.insert(static_cast<Slot>(i));
  }
  return out;
}

TEST(RetrieverArming, EachRequestArmsItsSlots) {
  using enum Slot;
  const TimeWindow today{"2026-03-10T00:00:00+00:00", "2026-03-11T00:00:00+00:00"};
  const TimeWindow tomorrow{"2026-03-11T00:00:00+00:00", "2026-03-12T00:00:00+00:00"};
  struct Case {
    const char* name;
    RetrievalRequest request;
    std::set<Slot> armed;
    std::vector<std::string> keywords;
    bool broad;
    bool future;
  };
  const std::string cloud = "https://cloud.example";
  const std::vector<Case> cases = {
      {"no window",
       {.query = "Budget review with Ana", .cloud_base = cloud},
       {LocalHybrid, CloudInbox, CloudFollowups, ChannelMemories, RecentCaptures, GraphMultihop},
       {"budget", "review", "ana"},
       false,
       false},
      {"a window ahead",
       {.time_window = tomorrow, .query = "plans", .cloud_base = cloud},
       {LocalHybrid, PastLocal, CloudInbox, Calendar, CloudFollowups, Focus, Meetings, CodeRepo, WindowActivity,
        ActivitySegments, ChannelMemories, ChannelAttention, RecentCaptures, GraphMultihop},
       {},
       true,
       true},
      {"an upper bound only",
       {.time_window = TimeWindow{std::nullopt, "2026-03-10T00:00:00+00:00"}, .query = "plans"},
       {LocalHybrid, Calendar, Focus, Meetings, CodeRepo, WindowActivity, ActivitySegments, ChannelMemories,
        ChannelAttention, RecentCaptures, GraphMultihop},
       {},
       true,
       false},
      {"empty data types",
       {.query = "Budget", .data_types = std::vector<std::string>{}},
       {LocalHybrid, ChannelMemories, RecentCaptures, GraphMultihop},
       {"budget"},
       false,
       false},
      {"calendar events only",
       {.time_window = today,
        .query = "plans",
        .cloud_base = cloud,
        .data_types = std::vector<std::string>{"CalendarEvent"}},
       {LocalHybrid, Calendar, WindowActivity},
       {},
       true,
       false},
      {"a later phrasing naming a standup",
       {.time_window = today, .query = "what came of the standup", .cloud_base = cloud, .secondary = true},
       {LocalHybrid, Meetings},
       {},
       true,
       false},
      {"no cloud address",
       {.time_window = today, .query = "plans", .data_types = std::vector<std::string>{"InboxItem", "Followup"}},
       {LocalHybrid, WindowActivity},
       {},
       true,
       false},
      {"a phrase gives the keywords",
       {.query = "Budget", .phrase = "Falcon offsite"},
       {LocalHybrid, ChannelMemories, RecentCaptures, GraphMultihop},
       {"falcon", "offsite"},
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RetrieverArming a = arm_retrievers(c.request, kNow);
    EXPECT_EQ(armed_slots(a), c.armed);
    EXPECT_EQ(a.calendar_keywords, c.keywords);
    EXPECT_EQ(a.broad_mode, c.broad);
    EXPECT_EQ(a.per_retriever, c.broad ? 50u : 25u);
    EXPECT_EQ(a.is_future_window, c.future);
    EXPECT_EQ(a.past_filter.has_value(), c.future);
    EXPECT_EQ(a.now_text, "2026-03-10T12:00:00+00:00");
  }
  // The filters: none without a window or types; the past filter covers the 30 days before now.
  EXPECT_FALSE(arm_retrievers({.query = "x", .data_types = std::vector<std::string>{}}, kNow).hybrid_filter);
  const RetrieverArming ahead =
      arm_retrievers({.time_window = tomorrow, .query = "x", .data_types = std::vector<std::string>{"Document"}}, kNow);
  ASSERT_TRUE(ahead.hybrid_filter && ahead.past_filter);
  EXPECT_EQ(ahead.hybrid_filter->min_timestamp, tomorrow.min_timestamp);
  EXPECT_EQ(ahead.past_filter->min_timestamp, "2026-02-08T12:00:00+00:00");
  EXPECT_EQ(ahead.past_filter->max_timestamp, "2026-03-10T12:00:00+00:00");
  EXPECT_EQ(ahead.past_filter->source_types, std::vector<std::string>{"Document"});
  EXPECT_TRUE(arm_retrievers({.time_window = TimeWindow{}, .query = "x"}, kNow).hybrid_filter);
}

Branches no_branches() { return Branches{}; }

TEST(RetrieverRunner, ListsComeBackInSlotOrderWhateverFinishesFirst) {
  base::ThreadPool pool(4);
  std::atomic<bool> graph_done{false};
  Branches b = no_branches();
  // The first slot waits (a bounded time: with no worker free it may run before the last one)
  // until the last slot has finished.
  b[slot_index(Slot::LocalHybrid)] = [&] {
    for (int i = 0; i < 5000 && !graph_done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::vector{candidate("first", 1.0f)};
  };
  b[slot_index(Slot::GraphMultihop)] = [&] {
    graph_done = true;
    return std::vector{candidate("last", 1.0f)};
  };
  b[slot_index(Slot::Meetings)] = [] { return std::vector{candidate("middle", 1.0f)}; };
  std::atomic<bool> contacts_ran{false};
  b[slot_index(Slot::Contacts)] = [&] {
    contacts_ran = true;
    return std::vector{candidate("contact", 1.0f)};
  };
  b[slot_index(Slot::Focus)] = []() -> std::vector<RetrievalCandidate> { throw std::runtime_error("broken"); };
  test::LogCapture log;
  const SlotLists lists = run_retrievers(std::move(b), pool, base::real_clock());
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    SCOPED_TRACE(kSlotLabels[i]);
    std::vector<std::string> want;
    if (i == slot_index(Slot::LocalHybrid)) want = {"first"};
    if (i == slot_index(Slot::Meetings)) want = {"middle"};
    if (i == slot_index(Slot::GraphMultihop)) want = {"last"};
    EXPECT_EQ(candidate_ids(lists[i]), want);
  }
  EXPECT_FALSE(contacts_ran);
  const auto raised = log.find("retriever raised");
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->fields.at("retriever"), "focus");
}

TEST(RetrieverRunner, SlowRetrieverFromExactly150Milliseconds) {
  base::ThreadPool pool(2);
  struct Case {
    std::chrono::microseconds took;
    bool logged;
  };
  for (const Case c : {Case{std::chrono::microseconds(150'000), true}, Case{std::chrono::microseconds(149'900), false},
                       Case{std::chrono::microseconds(1'250'700), true}}) {
    SCOPED_TRACE(c.took.count());
    base::ManualClock clock(kNow);
    Branches b = no_branches();
    b[slot_index(Slot::CodeRepo)] = [&] {
      clock.advance(c.took);
      return std::vector<RetrievalCandidate>{};
    };
    test::LogCapture log;
    (void)run_retrievers(std::move(b), pool, clock);
    const auto slow = log.find("slow retriever");
    ASSERT_EQ(slow.has_value(), c.logged);
    if (!slow) continue;
    EXPECT_EQ(slow->level, log::Level::Info);
    EXPECT_EQ(slow->target, "vantlecor_desktop_lib::retrieval");
    EXPECT_EQ(slow->fields.at("retriever"), "code-repo");
    EXPECT_EQ(slow->fields.at("ms"),
              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(c.took).count()));
  }
}

TEST(RetrieverRunner, WindowActivityKeepsTheAskedTypes) {
  const std::vector<RetrievalCandidate> found = {candidate("a", 1, "ScreenCapture"), candidate("b", 1, "Document"),
                                                 candidate("c", 1, "ScreenCapture")};
  struct Case {
    std::optional<std::vector<std::string>> types;
    std::vector<std::string> want;
  };
  for (const auto& c : std::vector<Case>{{std::vector<std::string>{"ScreenCapture"}, {"a", "c"}},
                                         {std::nullopt, {"a", "b", "c"}},
                                         {std::vector<std::string>{}, {"a", "b", "c"}},
                                         {std::vector<std::string>{"screencapture"}, {}}}) {
    EXPECT_EQ(candidate_ids(keep_data_types(found, c.types)), c.want);
  }
}

TEST(RetrieverRunner, CalendarKeywordPathLooksUpOnlyDistinctiveWordsFromHalfAYearBackToAYearAhead) {
  window_test::WindowVault v("2026-03-10T12:00:00Z");
  v.event({.id = "recent", .title = "Budget review", .start = "2025-09-12T09:00:00+00:00"});    // 179 days back
  v.event({.id = "too-old", .title = "Budget kickoff", .start = "2025-09-10T09:00:00+00:00"});  // 181 days back
  v.event({.id = "ahead", .title = "Budget close", .start = "2027-03-09T09:00:00+00:00"});      // 364 days ahead
  v.event({.id = "too-far", .title = "Budget audit", .start = "2027-03-11T13:00:00+00:00"});    // 366 days ahead
  v.event({.id = "digits", .title = "Plan 2024 a", .start = "2026-03-01T09:00:00+00:00"});
  const auto found = calendar_keyword_path({"a", "2024", "Budget"}, v.sources());
  EXPECT_EQ(candidate_ids(found), (std::vector<std::string>{"calendar:recent", "calendar:ahead"}));
  for (const auto& c : found) EXPECT_EQ(c.hits.front().retriever, "local-calendar-keyword");

  const std::size_t steps = v.steps.count();
  EXPECT_TRUE(calendar_keyword_path({"a", "2024", "7"}, v.sources()).empty());
  EXPECT_TRUE(calendar_keyword_path({}, v.sources()).empty());
  EXPECT_EQ(v.steps.count(), steps);

  v.steps = test::ScriptedSteps({test::ScriptedSteps::Step::Refuse});
  test::LogCapture log;
  EXPECT_TRUE(calendar_keyword_path({"Budget"}, v.sources()).empty());
  EXPECT_EQ(log.messages(kRetrievalTarget), std::vector<std::string>{"retrieve_calendar_by_keyword: join error"});
}

// The three direct loaders scripted: each remembers the window it was asked for.
struct ScriptedDay {
  std::vector<std::optional<TimeWindow>> asked_segments, asked_activity, asked_calendar;
  DayLoaders loaders() {
    return {
        .activity_segments =
            [this](const std::optional<TimeWindow>& w) {
              asked_segments.push_back(w);
              return std::vector{
                  candidate("seg", 0.5f, "ActivitySegment", "2026-03-10T15:00:00Z", "activity-timeline")};
            },
        .window_activity =
            [this](const std::optional<TimeWindow>& w) {
              asked_activity.push_back(w);
              return std::vector{candidate("old-screen", 0.3f, "ScreenCapture", "2026-03-10T14:00:00Z"),
                                 candidate("new-screen", 0.3f, "ScreenCapture", "2026-03-10T16:00:00Z"),
                                 candidate("doc", 0.3f, "Document", "2026-03-10T17:00:00Z")};
            },
        .calendar =
            [this](const std::optional<TimeWindow>& w) {
              asked_calendar.push_back(w);
              return std::vector{candidate("event", 1.0f, "CalendarEvent", "2026-03-10T18:00:00Z", "local-calendar")};
            }};
  }
};

TEST(RetrieverFusion, AnEmptyPartOfTheDayIsWidenedToTheWholeDay) {
  test::ScopedTimeZone utc("UTC");
  base::ManualClock clock(instant_of("2026-03-10T20:00:00Z"));
  const TimeWindow morning{"2026-03-10T06:00:00+00:00", "2026-03-10T12:00:00+00:00"};
  const TimeWindow day{"2026-03-10T00:00:00+00:00", "2026-03-11T00:00:00+00:00"};
  const RetrievalRequest request{
      .time_window = morning,
      .day_window = day,
      .query = "what did I do this morning",
      .data_types = std::vector<std::string>{"ScreenCapture", "ActivitySegment", "CalendarEvent"}};
  const RetrieverArming arming = arm_retrievers(request, clock.now());

  ScriptedDay scripted;
  SlotLists lists;
  lists[slot_index(Slot::CloudInbox)] = {candidate("mail", 0.2f, "InboxItem")};  // not a direct loader
  auto fused = fuse_retriever_lists(std::move(lists), request, arming, scripted.loaders(), clock);
  EXPECT_EQ(scripted.asked_segments.size(), 1u);
  EXPECT_EQ(scripted.asked_activity.size(), 1u);
  ASSERT_EQ(scripted.asked_calendar.size(), 1u);
  EXPECT_EQ(scripted.asked_calendar.front()->min_timestamp, day.min_timestamp);
  // The screen older than the newest segment and the unasked type are gone.
  EXPECT_EQ(candidate_ids(fused), (std::vector<std::string>{"event", "seg", "new-screen", "mail"}));
  for (const auto& c : fused) {
    if (c.id == "mail") {
      EXPECT_EQ(c.hits.front().retriever, "test");
    } else {
      EXPECT_TRUE(c.hits.front().retriever.ends_with("+widened-to-day")) << c.hits.front().retriever;
    }
  }

  // Without a day window, or with a direct loader that found something, nothing is reloaded.
  RetrievalRequest no_day = request;
  no_day.day_window.reset();
  ScriptedDay untouched;
  (void)fuse_retriever_lists(SlotLists{}, no_day, arming, untouched.loaders(), clock);
  SlotLists found_some;
  found_some[slot_index(Slot::Calendar)] = {candidate("event", 1.0f, "CalendarEvent")};
  (void)fuse_retriever_lists(std::move(found_some), request, arming, untouched.loaders(), clock);
  EXPECT_TRUE(untouched.asked_segments.empty() && untouched.asked_activity.empty() && untouched.asked_calendar.empty());
}

TEST(RetrieverFusion, WindowActivityKeepsOnlyWhatTheSegmentsDoNotCover) {
  base::ManualClock clock(kNow);
  const RetrievalRequest request{.time_window = TimeWindow{"2026-03-09T00:00:00Z", "2026-03-10T00:00:00Z"},
                                 .query = "x"};
  SlotLists lists;
  lists[slot_index(Slot::ActivitySegments)] = {candidate("seg", 1.8f, "ActivitySegment", "2026-03-09T15:00:00Z")};
  lists[slot_index(Slot::WindowActivity)] = {candidate("older", 0.1f, "ScreenCapture", "2026-03-09T14:00:00Z"),
                                             candidate("undated", 0.1f, "ScreenCapture", ""),
                                             candidate("newer", 0.1f, "ScreenCapture", "2026-03-09T16:00:00Z")};
  const auto fused =
      fuse_retriever_lists(std::move(lists), request, arm_retrievers(request, kNow), DayLoaders{}, clock);
  EXPECT_EQ(candidate_ids(fused), (std::vector<std::string>{"seg", "undated", "newer"}));
}

TEST(RetrieverFusion, EqualIdsMergeScoresAddUpAndTheBest200Stay) {
  base::ManualClock clock(kNow);
  const RetrievalRequest request{.query = "x"};
  const RetrieverArming arming = arm_retrievers(request, kNow);
  SlotLists lists;
  RetrievalCandidate early = candidate("same", 0.5f, "Document", "", "local-fts5");
  early.title = "from the vault search";
  RetrievalCandidate late = candidate("same", 0.25f, "GraphTriple", "", "graph-stream");
  late.title = "from the graph";
  lists[slot_index(Slot::GraphMultihop)] = {late};
  lists[slot_index(Slot::LocalHybrid)] = {early};
  auto fused = fuse_retriever_lists(std::move(lists), request, arming, DayLoaders{}, clock);
  ASSERT_EQ(fused.size(), 1u);
  EXPECT_FLOAT_EQ(fused[0].score, 0.75f);
  EXPECT_EQ(fused[0].title, "from the vault search");
  ASSERT_EQ(fused[0].hits.size(), 2u);
  EXPECT_EQ(fused[0].hits[1].retriever, "graph-stream");

  SlotLists many;
  for (int i = 0; i < 250; ++i)
    many[slot_index(i % 2 ? Slot::LocalHybrid : Slot::ChannelMemories)].push_back(
        candidate("c" + std::to_string(i), static_cast<float>(i)));
  fused = fuse_retriever_lists(std::move(many), request, arming, DayLoaders{}, clock);
  ASSERT_EQ(fused.size(), 200u);
  EXPECT_EQ(fused.front().id, "c249");
  EXPECT_EQ(fused.back().id, "c50");
}

TEST(RetrieverFusion, ASpanAheadKeepsOnlyWhatCanLieAheadAfterTheCap) {
  test::ScopedTimeZone utc("UTC");
  base::ManualClock clock(kNow);
  const RetrievalRequest request{.time_window = TimeWindow{"2026-03-11T00:00:00+00:00", "2026-03-12T00:00:00+00:00"},
                                 .query = "tomorrow"};
  SlotLists lists;
  for (int i = 0; i < 198; ++i)
    lists[slot_index(Slot::LocalHybrid)].push_back(candidate("doc" + std::to_string(i), 5.0f));
  lists[slot_index(Slot::RecentCaptures)] = {candidate("screen", 6.0f, "ScreenCapture")};
  lists[slot_index(Slot::Calendar)] = {candidate("standup", 2.0f, "CalendarEvent"),
                                       candidate("review", 1.0f, "CalendarEvent")};
  lists[slot_index(Slot::CloudInbox)] = {candidate("mail", 0.5f, "InboxItem")};
  const auto fused =
      fuse_retriever_lists(std::move(lists), request, arm_retrievers(request, kNow), DayLoaders{}, clock);
  // The cap keeps the screen, 198 documents and the best event; then only the event stays.
  EXPECT_EQ(candidate_ids(fused), std::vector<std::string>{"standup"});
}

TEST(RetrieverFusion, TheCountsLogCutsALongQuery) {
  const std::string query(250, 'q');
  EXPECT_EQ(logged_query(query), std::string(200, 'q') + "\u2026");
  EXPECT_EQ(logged_query(std::string(200, 'q')), std::string(200, 'q'));
  EXPECT_EQ(logged_query("\u00e9t\u00e9"), "\u00e9t\u00e9");
}

}  // namespace
}  // namespace vantlecor::retrieval
