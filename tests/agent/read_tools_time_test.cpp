// The tools over time: open commitments by due date, what was going on at one moment, the
// calendar in a window, focus time per application and the newest meetings and documents, all
// on a manual clock with the machine's zone fixed.
#include <fmt/format.h>

#include <string>

#include "agent/tools/activity_at.h"
#include "agent/tools/list_calendar.h"
#include "agent/tools/list_open_commitments.h"
#include "agent/tools/list_recent_documents.h"
#include "agent/tools/list_recent_meetings.h"
#include "agent/tools/recent_focus.h"
#include "read_tools_support.h"
#include "storage/activity_records.h"
#include "storage/content_items.h"
#include "storage/stats.h"
#include "storage/tell_dispositions.h"

namespace vantlecor::agent::tools::testing {
namespace {

using Ids = std::vector<std::string>;

TEST_F(ReadToolsTest, OpenCommitmentsDatedFirstBoundedAsText) {
  std::vector<storage::BatchCommitment> rows;
  auto add = [&](std::string id, std::optional<std::string> due, bool complete = false) {
    rows.push_back({.server_commitment_id = std::move(id),
                    .description = "Promise",
                    .created_at = at(0s),
                    .updated_at = at(0s),
                    .due_date = std::move(due),
                    .is_complete = complete});
  };
  add("c1", "2026-05-21T23:59:59Z");
  add("c2", "2026-05-22T00:00:00Z");
  add("c3", "2026-05-20T10:00:00Z");
  add("c4", std::nullopt);
  add("c5", "2026-05-21T09:00:00Z");
  add("c6", "2026-05-21T08:00:00-06:00");
  add("done", "2026-05-01T00:00:00Z", true);
  add("dismissed", "2026-05-02T00:00:00Z");
  for (int i = 0; i < 60; ++i) add(fmt::format("f{:02}", i), fmt::format("2026-07-01T00:00:{:02}Z", i));
  rows[0].committed_by = "me";
  rows[0].contact_display_name = "Marlow";
  ASSERT_TRUE(test::seed_sync(*vault_, {.commitments = rows}, clock_));
  ASSERT_TRUE(storage::dismiss_commitment(*vault_, "dismissed", clock_));
  const auto tool = list_open_commitments_tool();
  const auto ids = [&](const char* arguments) {
    return column(ok(*tool, arguments).at("commitments"), "server_commitment_id");
  };

  const Ids first = {"c3",  "c6",  "c5",  "c1",  "c2",  "f00", "f01", "f02",
                     "f03", "f04", "f05", "f06", "f07", "f08", "f09"};
  const std::pair<const char*, Ids> cases[] = {
      {R"({})", first},
      {R"({"due_before":null})", first},
      {R"({"due_before":"2026-05-21T23:59:59Z"})", {"c3", "c6", "c5", "c1", "c4"}},
      {R"({"due_before":"2026-05-21"})", {"c3", "c4"}},  // every time of that day sorts after the bare date
      {R"({"due_before":"2026-05-21T08:00:00-06:00"})", {"c3", "c6", "c4"}},  // as written, not converted
      {R"({"due_before":""})", {"c4"}},
      {R"({"due_before":"2026-05-20T10:00:00Z","limit":0})", {"c3"}},
      {R"(["2026-05-20T10:00:00Z"])", {"c3", "c4"}},
  };
  for (const auto& [arguments, expected] : cases) EXPECT_EQ(ids(arguments), expected) << arguments;
  EXPECT_EQ(ok(*tool, R"({"limit":80})").at("count"), 50);
  EXPECT_EQ(ok(*tool, R"({"due_before":"soon","limit":50})").at("count"), 50);  // no timestamp, no error
  EXPECT_EQ(base::compact(ok(*tool, R"({"due_before":"2026-05-21T23:59:59Z","limit":5})")["commitments"][3]),
            R"({"committed_by":"me","contact_display_name":"Marlow","description":"Promise",)"
            R"("due_date":"2026-05-21T23:59:59Z","server_commitment_id":"c1"})");
  EXPECT_EQ(base::compact(ok(*tool, R"({"due_before":""})")),
            R"({"commitments":[{"committed_by":null,"contact_display_name":null,"description":"Promise",)"
            R"("due_date":null,"server_commitment_id":"c4"}],"count":1})");
}

class ActivityAtTest : public ReadToolsTest {
 protected:
  void SetUp() override {
    ReadToolsTest::SetUp();
    // Around 15:27 UTC (9:27 AM local).
    card("A", "2026-05-14T15:00:00+00:00", "2026-05-14T15:27:00+00:00");  // ends at the moment
    card("B", "2026-05-14T15:27:00+00:00", "2026-05-14T16:00:00+00:00");  // starts at it
    segment("31 minutes before", "2026-05-14T14:56:00+00:00", "2026-05-14T16:00:00+00:00");
    segment("ends at the moment", "2026-05-14T15:00:00+00:00", "2026-05-14T15:27:00+00:00");
    focus("ended 19 minutes before", "2026-05-14T15:00:00+00:00", "2026-05-14T15:08:00+00:00");
    focus("ended 21 minutes before", "2026-05-14T14:50:00+00:00", "2026-05-14T15:06:00+00:00");
    focus("still open", "2026-05-14T15:20:00+00:00", std::nullopt);
    focus("gained 20 minutes after", "2026-05-14T15:47:00+00:00", "2026-05-14T15:50:00+00:00");
    // Around 17:30 UTC: two overlapping cards, a superseded one, five segments begun in the half hour.
    card("C", "2026-05-14T17:00:00+00:00", "2026-05-14T18:00:00+00:00");
    card("D", "2026-05-14T17:15:00+00:00", "2026-05-14T17:45:00+00:00");
    card("Superseded", "2026-05-14T16:50:00+00:00", "2026-05-14T18:00:00+00:00", "superseded");
    segment("covers, but fifth", "2026-05-14T17:01:00+00:00", "2026-05-14T17:40:00+00:00");
    for (int m : {5, 10, 15, 20})
      segment("short " + std::to_string(m), fmt::format("2026-05-14T17:{:02}:00+00:00", m),
              fmt::format("2026-05-14T17:{:02}:30+00:00", m));
    // Around 19:00 UTC: a closed segment and a later, still open one.
    segment("reading", "2026-05-14T18:40:00+00:00", "2026-05-14T19:10:00+00:00");
    segment("writing", "2026-05-14T18:50:00+00:00", "ongoing");
  }
  void card(const std::string& title, std::string from, std::string to, std::string status = "active") {
    ASSERT_TRUE(test::seed_activity_card(
        *vault_,
        {.started_at = std::move(from), .ended_at = std::move(to), .text = title, .status = std::move(status)}));
  }
  void segment(const std::string& summary, std::string from, std::string to) {
    ASSERT_TRUE(test::seed_activity_segment(
        *vault_, {.started_at = std::move(from), .ended_at = std::move(to), .text = summary}));
  }
  void focus(const std::string& title, std::string gained, std::optional<std::string> lost) {
    ASSERT_TRUE(storage::insert_focus_session(*vault_, {.app_name = "Editor",
                                                        .window_title = title,
                                                        .gained_at = std::move(gained),
                                                        .lost_at = std::move(lost),
                                                        .active_seconds = 300,
                                                        .domain = "docs.example"}));
  }
  std::shared_ptr<const AgentTool> tool_ = activity_at_tool();
};

TEST_F(ActivityAtTest, TheCardAndSegmentCoveringTheMomentAndTheSessionsAroundIt) {
  const std::string expected =
      R"j({"card":{"category":"Work","from":"Thu May 14, 2026 9:27 AM","summary":"B (summary)","title":"B",)j"
      R"("to":"Thu May 14, 2026 10:00 AM"},"focus_sessions":[)"
      R"({"active_seconds":300,"app_name":"Editor","domain":"docs.example","from":"Thu May 14, 2026 9:00 AM",)"
      R"("to":"Thu May 14, 2026 9:08 AM","window_title":"ended 19 minutes before"},)"
      R"({"active_seconds":300,"app_name":"Editor","domain":"docs.example","from":"Thu May 14, 2026 9:20 AM",)"
      R"("to":null,"window_title":"still open"}],"instant":"Thu May 14, 2026 9:27 AM","segment_summary":null})";
  EXPECT_EQ(base::compact(ok(*tool_, R"({"instant":"2026-05-14T09:27:00-06:00"})")), expected);
  EXPECT_EQ(base::compact(ok(*tool_, R"({"instant":"2026-05-14T15:27:00Z"})")), expected);
  EXPECT_EQ(base::compact(ok(*tool_, R"(["2026-05-14t15:27:00.000z"])")), expected);

  const Json later = ok(*tool_, R"({"instant":"2026-05-14T17:30:00Z"})");
  EXPECT_EQ(later["card"]["title"], "C");           // of two overlapping cards, the earlier; never a superseded one
  EXPECT_TRUE(later["segment_summary"].is_null());  // only the four latest segments are tested
  EXPECT_EQ(ok(*tool_, R"({"instant":"2026-05-14T19:00:00Z"})")["segment_summary"], "writing");
  EXPECT_EQ(ok(*tool_, R"({"instant":"2026-05-14T18:45:00Z"})")["segment_summary"], "reading");

  EXPECT_EQ(base::compact(ok(*tool_, R"({"instant":"2026-05-10T12:00:00Z"})")),
            R"({"card":null,"focus_sessions":[],"instant":"Sun May 10, 2026 6:00 AM","segment_summary":null})");
}

TEST_F(ActivityAtTest, AMomentThatIsNoTimestampFailsTheRunNotTheArguments) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"instant":"2026-05-14T15:27:00"})", "Tool execution failed: bad instant: "},
      {R"({"instant":"2026-05-14"})", "Tool execution failed: bad instant: "},
      {R"({"instant":"yesterday at noon"})", "Tool execution failed: bad instant: "},
      {R"({})", "Invalid arguments: missing field `instant`"},
      {R"([])", "Invalid arguments: invalid length 0, expected struct Args with 1 element"},
      {R"(["2026-05-14T15:27:00Z","x"])", "Invalid arguments: invalid length 2, expected fewer elements in array"},
      {R"({"instant":1715700000})", "Invalid arguments: invalid type: integer `1715700000`, expected a string"},
  };
  for (const auto& [arguments, prefix] : cases)
    EXPECT_TRUE(refusal(*tool_, arguments).starts_with(prefix)) << arguments;
}

class ListCalendarTest : public ReadToolsTest {
 protected:
  void SetUp() override {
    ReadToolsTest::SetUp();
    std::vector<storage::BatchCalendarEvent> events;
    auto add = [&](std::string id, std::string start, std::string end, std::optional<std::string> title,
                   std::optional<std::string> location = std::nullopt, bool all_day = false) {
      events.push_back({.server_event_id = std::move(id),
                        .start_at = std::move(start),
                        .end_at = std::move(end),
                        .updated_at = at(0s),
                        .title = std::move(title),
                        .location = std::move(location),
                        .all_day = all_day});
    };
    add("past", "2026-05-14T05:00:00Z", "2026-05-14T07:00:00Z", "Still running at the lower bound");
    add("early", "2026-05-14T06:00:00Z", "2026-05-14T06:15:00Z", "Standup");
    add("design", "2026-05-15T16:00:00Z", "2026-05-15T17:00:00Z", "Design REVIEW", "Room Ärla");
    add("lunch", "2026-05-15T16:30:00Z", "2026-05-15T17:30:00Z", "Lunch", "Cafe");
    add("lunch-copy", "2026-05-15T16:30:00Z", "2026-05-15T17:30:00Z", "Lunch", "Cafe");
    add("offsite", "2026-05-16T00:00:00Z", "2026-05-17T00:00:00Z", "Offsite", std::nullopt, true);
    add("ete", "2026-05-17T09:00:00Z", "2026-05-17T10:00:00Z", "ÉTÉ party");
    add("untitled", "2026-05-17T11:00:00Z", "2026-05-17T12:00:00Z", std::nullopt);
    add("far", "2026-05-22T10:00:00Z", "2026-05-22T11:00:00Z", "Beyond the week");
    events[2].attendees_json = "[]";
    events[2].organizer_email = "boss@firm.example";
    events[2].description = "Bring the mockups";
    for (int i = 0; i < 110; ++i)
      add(fmt::format("fill{:03}", i), fmt::format("2026-05-19T{:02}:{:02}:00Z", i / 60, i % 60),
          fmt::format("2026-05-19T{:02}:{:02}:30Z", i / 60, i % 60), "Filler");
    ASSERT_TRUE(test::seed_sync(*vault_, {.calendar_events = events}, clock_));
  }
  Ids ids(std::string_view arguments) { return column(ok(*tool_, arguments).at("events"), "id"); }
  std::shared_ptr<const AgentTool> tool_ = list_calendar_tool();
};

TEST_F(ListCalendarTest, EventsStartingInTheWindowEarliestFirst) {
  const std::string lunch = ids(R"({"keyword":"lunch"})").at(0);  // the view keeps one of the two
  const Ids week = {"early", "design", lunch, "offsite", "ete", "untitled"};
  const std::pair<const char*, Ids> cases[] = {
      {R"({"limit":6})", week},  // 12 hours back to 7 days ahead; "past" began before the window
      {R"({"keyword":"  design ","limit":6})", {"design"}},
      {R"({"keyword":"ärla"})", {}},  // the stored side folds ASCII letters only
      {R"({"keyword":"rla"})", {"design"}},
      {R"({"keyword":"été"})", {}},
      {R"({"keyword":"party"})", {"ete"}},
      {R"({"keyword":"CAFE"})", {lunch}},
      {R"({"keyword":"   ","limit":6})", week},
      {R"({"keyword":"","limit":6})", week},
      {R"({"keyword":"_","min_timestamp":"2026-05-17","max_timestamp":"2026-05-18"})", {"ete"}},  // not "untitled"
      {R"({"min_timestamp":"2026-05-15","max_timestamp":"2026-05-15T23:59:59Z"})", {"design", lunch}},
      {R"({"min_timestamp":"2026-05-14T00:00:00Z","max_timestamp":"2026-05-15"})", {"past", "early"}},
      {R"({"min_timestamp":"soon"})", {}},
      {R"({"min_timestamp":"2026-05-20","max_timestamp":"soon"})", {"far"}},
      {R"({"min_timestamp":"2026-05-18T00:00:00Z","max_timestamp":"2026-05-14T00:00:00Z"})", {}},
  };
  for (const auto& [arguments, expected] : cases) EXPECT_EQ(ids(arguments), expected) << arguments;
  const std::pair<const char*, std::size_t> counts[] = {
      {R"({})", 20}, {R"({"limit":500})", 100}, {R"({"limit":0})", 1}};
  for (const auto& [arguments, n] : counts) EXPECT_EQ(ok(*tool_, arguments).at("count"), n) << arguments;
  EXPECT_EQ(base::compact(ok(*tool_, R"({"min_timestamp":"x","max_timestamp":"a"})")),
            R"({"count":0,"events":[],"times_are_local":true})");
  EXPECT_EQ(refusal(*tool_, R"({"limit":-1})"), "Invalid arguments: invalid value: integer `-1`, expected u32");
}

TEST_F(ListCalendarTest, TimesInLocalTimeAndAllDayEventsAsDates) {
  const Json result = ok(*tool_, R"({"min_timestamp":"2026-05-15","max_timestamp":"2026-05-17T11:00:00Z"})");
  ASSERT_EQ(result.at("count"), 5);
  EXPECT_EQ(base::compact(result["events"][0]),
            R"({"all_day":false,"attendees_json":"[]","description":"Bring the mockups",)"
            R"("end":"Fri May 15, 2026 11:00 AM","id":"design","location":"Room Ärla",)"
            R"("organizer":"boss@firm.example","start":"Fri May 15, 2026 10:00 AM","title":"Design REVIEW"})");
  // Midnight UTC falls on the evening before, west of UTC.
  EXPECT_EQ(base::compact(result["events"][2]),
            R"({"all_day":true,"attendees_json":null,"description":null,"end":"Sat May 16, 2026","id":"offsite",)"
            R"("location":null,"organizer":null,"start":"Fri May 15, 2026","title":"Offsite"})");
  EXPECT_TRUE(result["events"][4]["title"].is_null());
  EXPECT_EQ(result.at("times_are_local"), true);
}

TEST_F(ReadToolsTest, RecentFocusPerApplicationLargestFirstAtMostFifteen) {
  const auto session = [&](const std::string& app, base::SystemTime gained, std::int64_t seconds) {
    ASSERT_TRUE(storage::insert_focus_session(
        *vault_, {.app_name = app,
                  .window_title = "w",
                  .gained_at = base::format_rfc3339(gained, base::Fraction::None, base::Zone::Colon),
                  .lost_at = std::nullopt,
                  .active_seconds = seconds}));
  };
  for (int i = 1; i <= 20; ++i) {
    session(fmt::format("App{:02}", i), kNow - 2h, 100 * (21 - i));
    session(fmt::format("App{:02}", i), kNow - 3h, 1);
  }
  session("Tied B", kNow - 1h, 50);
  session("Tied A", kNow - 1h, 50);
  session("App01", kNow - 24h, 1000);          // the window's first instant counts
  session("Before", kNow - 24h - 1s, 10'000);  // gained before the window
  session("At the end", kNow, 10'000);         // the window is half-open
  session("Idle", kNow - 1h, 0);               // no active time
  const auto tool = recent_focus_tool();

  const Json day = ok(*tool, "{}");
  EXPECT_EQ(day.at("window_hours"), 24);
  EXPECT_EQ(day.at("total_apps"), 22);
  EXPECT_EQ(day.at("from"), "Wed May 13, 2026 12:00 PM");
  EXPECT_EQ(day.at("to"), "Thu May 14, 2026 12:00 PM");
  ASSERT_EQ(day.at("apps").size(), 15u);
  EXPECT_EQ(base::compact(day["apps"][0]), R"({"active_seconds":3001,"app_name":"App01","session_count":3})");
  EXPECT_EQ(base::compact(day["apps"][14]), R"({"active_seconds":601,"app_name":"App15","session_count":2})");

  const Json hour = ok(*tool, R"({"window_hours":0})");
  EXPECT_EQ(hour.at("window_hours"), 1);
  const Json tied = hour.at("apps");
  const auto rows = must(storage::focus_time_by_app(*vault_, at(-1h), at(0s)));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(column(tied, "app_name"), (Ids{rows[0].app_name, rows[1].app_name}));  // the query's order
  EXPECT_EQ(ok(*tool, R"({"window_hours":1000})").at("window_hours"), 168);
  EXPECT_EQ(refusal(*tool, R"({"window_hours":-5})"), "Invalid arguments: invalid value: integer `-5`, expected u32");

  clock_.set(kNow + 48h);
  EXPECT_EQ(base::compact(ok(*tool, R"([2])")),
            R"({"apps":[],"from":"Sat May 16, 2026 10:00 AM","to":"Sat May 16, 2026 12:00 PM","total_apps":0,)"
            R"("window_hours":2})");
}

TEST_F(ReadToolsTest, RecentMeetingsAndDocumentsNewestFirstOfTheirOwnSourceType) {
  const auto item = [&](storage::SourceType type, std::string source_id, std::optional<std::string> title,
                        base::SystemTime when) {
    storage::ContentItem content;
    content.source_type = type;
    content.source_id = std::move(source_id);
    content.title = std::move(title);
    content.timestamp = when;
    content.text_content = "text of " + content.source_id;
    must(storage::insert_content_item(*vault_, content));
  };
  using storage::SourceType;
  item(SourceType::MeetingTranscript, "meet-1", "Standup call", kNow - 24h);
  item(SourceType::MeetingTranscript, "meet-old", "Kickoff", kNow - 24h * 40);
  item(SourceType::Document, "/home/u/plan.md", "Plan", kNow - 48h);
  item(SourceType::Document, "/home/u/untitled.txt", std::nullopt, kNow - 1h);
  item(SourceType::Document, "/home/u/older.md", "Older", kNow - 24h * 8);
  item(SourceType::ScreenCapture, "screen", "Newer capture", kNow - 1min);
  for (int i = 0; i < 55; ++i)
    item(SourceType::Document, fmt::format("/home/u/bulk-{:02}.md", i), "Bulk", kNow - 24h * 60);
  item(SourceType::Document, "/home/u/odd.md", "Odd", kNow - 24h * 70);
  ASSERT_TRUE(
      vault_->writer.lock()->exec("UPDATE content_items SET timestamp = 'someday' WHERE source_id = '/home/u/odd.md'"));
  const auto meetings = list_recent_meetings_tool();
  const auto documents = list_recent_documents_tool();

  EXPECT_EQ(base::compact(ok(*meetings, "{}")),
            R"({"count":1,"meetings":[{"captured_at":"Wed May 13, 2026 12:00 PM","source_id":"meet-1",)"
            R"("title":"Standup call"}],"window_days":30})");
  EXPECT_EQ(base::compact(ok(*documents, "{}")),
            R"({"count":3,"documents":[)"
            R"({"modified_at":"someday","path":"/home/u/odd.md","title":"Odd"},)"
            R"({"modified_at":"Thu May 14, 2026 11:00 AM","path":"/home/u/untitled.txt","title":null},)"
            R"({"modified_at":"Tue May 12, 2026 12:00 PM","path":"/home/u/plan.md","title":"Plan"}],"window_days":7})");
  struct Case {
    const AgentTool& tool;
    const char* arguments;
    std::uint32_t days;
    std::size_t count;
  };
  const Case cases[] = {
      {*meetings, R"({"window_days":365})", 365, 2},
      {*meetings, R"({"window_days":1000})", 365, 2},
      {*meetings, R"({"window_days":0})", 1,
       1},  // captured exactly a day ago        {*meetings, R"({"limit":0,"window_days":90})", 90, 1},
      {*documents, R"({"window_days":0})", 1, 2},
      {*documents, R"({"window_days":1000})", 90, 15},
      {*documents, R"({"window_days":90,"limit":100})", 90, 50},
      {*documents, R"([90,20])", 90, 20},
  };
  for (const auto& c : cases) {
    const Json r = ok(c.tool, c.arguments);
    EXPECT_EQ(r.at("window_days"), c.days) << c.tool.name() << " " << c.arguments;
    EXPECT_EQ(r.at("count"), c.count) << c.tool.name() << " " << c.arguments;
  }
  EXPECT_EQ(refusal(*documents, R"({"query":"plan"})"),
            "Invalid arguments: unknown field `query`, expected `window_days` or `limit`");
}

}  // namespace
}  // namespace vantlecor::agent::tools::testing
