// Activity cards, segments and focus sessions listed by window, their UI JSON, and the
// repair of focus sessions a crash left open, against a migrated in-memory vault database.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/time.h"
#include "storage/activity_records.h"
#include "storage/content_test_support.h"
#include "storage/database.h"
#include "support/log_capture.h"

namespace vantlecor::storage {
namespace {

class ActivityRecords : public test::VaultTest {
 protected:
  void card(const std::string& title, const std::string& start, const std::string& end,
            const std::string& status = "active") {
    exec("INSERT INTO activity_cards (started_at, ended_at, title, status, created_at, updated_at) VALUES ('" + start +
         "', '" + end + "', '" + title + "', '" + status + "', 'x', 'x')");
  }
  void segment(const std::string& bucket, const std::string& start, int salience) {
    exec(
        "INSERT INTO activity_segments (bucket_start, started_at, ended_at, salience, created_at, updated_at) "
        "VALUES ('" +
        bucket + "', '" + start + "', '" + start + "', " + std::to_string(salience) + ", 'x', 'x')");
  }
  void session(const std::string& app, const std::string& gained, const std::string& lost, int active) {
    exec("INSERT INTO app_focus_sessions (app_name, gained_at, lost_at, active_seconds) VALUES ('" + app + "', '" +
         gained + "', " + (lost.empty() ? std::string("NULL") : "'" + lost + "'") + ", " + std::to_string(active) +
         ")");
  }
  std::vector<std::string> lost_at_column() { return texts("SELECT lost_at FROM app_focus_sessions ORDER BY id"); }
};

constexpr auto kStart = "2026-03-01T10:00:00+00:00";
constexpr auto kEnd = "2026-03-01T11:00:00+00:00";

TEST_F(ActivityRecords, CardsOverlapTheWindowWithStrictBoundsOldestFirst) {
  card("ends-at-start", "2026-03-01T09:00:00+00:00", kStart);
  card("starts-at-end", kEnd, "2026-03-01T12:00:00+00:00");
  card("late", "2026-03-01T10:59:59.5+00:00", "2026-03-01T12:00:00+00:00");
  card("early", "2026-03-01T09:00:00+00:00", "2026-03-01T10:00:01+00:00");
  card("superseded", "2026-03-01T10:10:00+00:00", "2026-03-01T10:20:00+00:00", "superseded");
  auto cards = list_activity_cards_in_window(*storage_, kStart, kEnd, 10);
  ASSERT_TRUE(cards) << cards.error().chain();
  ASSERT_EQ(cards->size(), 2u);
  EXPECT_EQ((*cards)[0].title, "early");
  EXPECT_EQ((*cards)[1].title, "late");
  EXPECT_EQ(list_activity_cards_in_window(*storage_, kStart, kEnd, 1)->size(), 1u);
  EXPECT_TRUE(
      list_activity_cards_in_window(*storage_, "2027-01-01T00:00:00+00:00", "2027-01-02T00:00:00+00:00", 10)->empty());

  // Absent optional texts are null in the UI's JSON; every key is there, in order.
  const auto json = activity_card_json((*cards)[0]);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "startedAt", "endedAt", "activeSeconds", "title", "summary", "detail",
                                      "category", "primaryApp", "primaryDomain", "distractionsJson", "entitiesJson",
                                      "salience", "sourceSegmentIds", "distilled", "modelUsed", "promptRev"}));
  EXPECT_TRUE(json["detail"].is_null());
  EXPECT_TRUE(json["sourceSegmentIds"].is_null());
  EXPECT_TRUE(json["distilled"].is_boolean());
}

TEST_F(ActivityRecords, SegmentsIncludeBothBoundsNewestFirstAboveTheSalience) {
  segment("b1", kStart, 2);
  segment("b2", kEnd, 5);
  segment("b3", "2026-03-01T10:30:00+00:00", 0);
  segment("b4", "2026-03-01T11:00:00.5+00:00", 9);
  auto all = list_activity_segments_in_window(*storage_, kStart, kEnd, 0, 10);
  ASSERT_TRUE(all) << all.error().chain();
  std::vector<std::string> buckets;
  for (const auto& s : *all) buckets.push_back(s.bucket_start);
  EXPECT_EQ(buckets, (std::vector<std::string>{"b2", "b3", "b1"}));
  auto salient = list_activity_segments_in_window(*storage_, kStart, kEnd, 2, 10);
  ASSERT_EQ(salient->size(), 2u);
  EXPECT_EQ(activity_segment_json((*salient)[0])["bucketStart"], "b2");
}

TEST_F(ActivityRecords, AnOpenFocusSessionLastsUntilNow) {
  base::ManualClock clock(*base::parse_rfc3339("2026-03-01T10:30:00Z"));
  session("closed", "2026-03-01T09:50:00+00:00", "2026-03-01T10:00:00+00:00", 60);  // ends at the start
  session("open", "2026-03-01T10:05:00+00:00", "", 30);
  session("earlier", "2026-03-01T09:59:00+00:00", "2026-03-01T10:01:00+00:00", 60);
  auto rows = list_focus_sessions_in_window(*storage_, kStart, kEnd, 10, clock);
  ASSERT_TRUE(rows) << rows.error().chain();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].app_name, "earlier");
  EXPECT_EQ((*rows)[1].app_name, "open");
  EXPECT_FALSE((*rows)[1].lost_at);
  EXPECT_TRUE(focus_session_json((*rows)[1])["lostAt"].is_null());
  // A window after now lists no open session.
  EXPECT_TRUE(list_focus_sessions_in_window(*storage_, "2026-03-01T10:40:00+00:00", kEnd, 10, clock)->empty());
}

TEST_F(ActivityRecords, ABrokenRowFailsTheWholeListing) {
  exec("INSERT INTO activity_cards (started_at, ended_at, title, created_at, updated_at) VALUES ('" +
       std::string(kStart) + "', '" + kEnd + "', CAST(X'C328' AS TEXT), 'x', 'x')");
  auto cards = list_activity_cards_in_window(*storage_, kStart, kEnd, 10);
  ASSERT_FALSE(cards);
  EXPECT_EQ(cards.error().message, "collect activity cards");
}

TEST_F(ActivityRecords, OrphanRepairClosesOnlySessionsBegunBeforeActivation) {
  vantlecor::test::LogCapture logs;
  session("short", "2026-03-01T10:00:00.250+00:00", "", 90);
  session("long", "2026-03-01T10:00:00+00:00", "", 20000);
  session("closed", "2026-03-01T09:00:00+00:00", "2026-03-01T09:10:00+00:00", 5);
  session("after-mount", "2026-03-01T12:00:00.5+00:00", "", 10);
  auto rows = close_orphan_focus_sessions(*storage_, "2026-03-01T12:00:00+00:00");
  ASSERT_TRUE(rows) << rows.error().chain();
  EXPECT_EQ(*rows, 2u);
  EXPECT_EQ(lost_at_column(), (std::vector<std::string>{"2026-03-01T10:01:30+00:00", "2026-03-01T14:00:00+00:00",
                                                        "2026-03-01T09:10:00+00:00", "NULL"}));
  auto line = logs.find("closed orphan focus sessions left by previous crash");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->fields["rows"], "2");

  // Nothing left to close: no change and no line.
  vantlecor::test::LogCapture quiet;
  EXPECT_EQ(*close_orphan_focus_sessions(*storage_, "2026-03-01T12:00:00+00:00"), 0u);
  EXPECT_TRUE(quiet.events().empty());
}

}  // namespace
}  // namespace vantlecor::storage
