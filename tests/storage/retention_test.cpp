// The daily retention pass: rollups of the last 14 local days through a faked attribution,
// the evictions' cut-offs, the card pruning, the checkpoint with and without a write-ahead
// log, and a poisoned writer.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <map>

#include "base/clock.h"
#include "base/time.h"
#include "storage/content_test_support.h"
#include "storage/database.h"
#include "storage/retention.h"
#include "support/log_capture.h"

namespace vantlecor::storage {
namespace {

// Answers each window with the report set for its start text (none: no activity), and fails
// at the window whose start is `fail_at`.
class FakeAttribution final : public ProjectTimeAttribution {
 public:
  base::Result<ProjectTimeReport> attribute_project_time(Storage&, std::string_view start,
                                                         std::string_view end) override {
    windows.emplace_back(start, end);
    if (fail_at == start) return base::fail("end must be after start");
    if (auto it = reports.find(std::string(start)); it != reports.end()) return it->second;
    return ProjectTimeReport{};
  }
  std::map<std::string, ProjectTimeReport> reports;
  std::vector<std::pair<std::string, std::string>> windows;
  std::string fail_at;
};

class Retention : public test::VaultTest {
 protected:
  std::vector<std::string> rollups() {
    return texts(
        "SELECT day || '|' || project_id || '|' || active_seconds || '|' || entries_json FROM project_day_rollups "
        "ORDER BY day, project_id");
  }

  test::ScopedTimeZone zone_{"UTC"};
  base::ManualClock clock_{*base::parse_rfc3339("2026-03-20T12:00:00Z")};
  FakeAttribution fake_;
};

TEST_F(Retention, RollsUpTheFourteenDaysBeforeTodayNewestFirst) {
  fake_.reports["2026-03-19T00:00:00+00:00"] = {
      .total_active_seconds = 100,
      .projects = {{7, 60, {{"code", 50}, {"mail", 10}}}},
      .unattributed_seconds = 40,
      .unattributed_blocks = {{"Code.exe", "notes.txt", std::nullopt, 30}, {"A.EXE.exe", "x", "d.example", 10}},
  };
  // All attributed: the unattributed row is still written, empty.
  fake_.reports["2026-03-17T00:00:00+00:00"] = {.total_active_seconds = 5, .projects = {{3, 5, {}}}};
  // No activity: the earlier rows of that day stay and the day is not counted.
  exec(
      "INSERT INTO project_day_rollups (day, project_id, active_seconds, entries_json) "
      "VALUES ('2026-03-18', 9, 1, '[]')");
  // Activity without projects still writes the unattributed row.
  fake_.reports["2026-03-06T00:00:00+00:00"] = {
      .total_active_seconds = 8, .unattributed_seconds = 8, .unattributed_blocks = {{"App.Exe", "t", {}, 8}}};

  EXPECT_EQ(must(persist_project_rollups(*storage_, fake_, clock_)), 3u);
  EXPECT_EQ(rollups(), (std::vector<std::string>{
                           "2026-03-06|0|8|[{\"label\":\"App.Exe — t\",\"seconds\":8}]",
                           "2026-03-17|0|0|[]",
                           "2026-03-17|3|5|[]",
                           "2026-03-18|9|1|[]",
                           "2026-03-19|0|40|[{\"label\":\"Code — notes.txt\",\"seconds\":30},"
                           "{\"label\":\"A — x\",\"seconds\":10}]",
                           "2026-03-19|7|60|[{\"label\":\"code\",\"seconds\":50},{\"label\":\"mail\",\"seconds\":10}]",
                       }));
  ASSERT_EQ(fake_.windows.size(), 14u);
  EXPECT_EQ(fake_.windows.front(),
            std::make_pair(std::string("2026-03-19T00:00:00+00:00"), std::string("2026-03-20T00:00:00+00:00")));
  EXPECT_EQ(fake_.windows.back().first, "2026-03-06T00:00:00+00:00");
}

TEST_F(Retention, LabelsDropTrailingExeSuffixes) {
  const std::pair<const char*, const char*> cases[] = {
      {"Code.exe", "Code"},   {"A.EXE.exe", "A"}, {"A.exe.EXE", "A.exe"},
      {"App.Exe", "App.Exe"}, {"a.exe.exe", "a"}, {".exe", ""},
  };
  for (const auto& [app, stripped] : cases) EXPECT_EQ(unattributed_label(app, "w"), std::string(stripped) + " — w");
}

TEST_F(Retention, ASkippedLocalMidnightStartsTheDayWhenTheGapEnds) {
  // Santiago's clocks go from 00:00 to 01:00 on 2026-09-06.
  test::ScopedTimeZone zone("America/Santiago");
  clock_.set(*base::parse_rfc3339("2026-09-10T15:00:00Z"));
  EXPECT_EQ(must(persist_project_rollups(*storage_, fake_, clock_)), 0u);
  ASSERT_EQ(fake_.windows.size(), 14u);
  for (std::size_t i = 0; i < fake_.windows.size(); ++i) {
    // Every window ends where the next newer one starts, and none is empty.
    if (i > 0) {
      EXPECT_EQ(fake_.windows[i].second, fake_.windows[i - 1].first);
    }
    EXPECT_LT(fake_.windows[i].first, fake_.windows[i].second);
  }
  EXPECT_EQ(fake_.windows[3],
            std::make_pair(std::string("2026-09-06T04:00:00+00:00"), std::string("2026-09-07T03:00:00+00:00")));
  EXPECT_EQ(fake_.windows[4],
            std::make_pair(std::string("2026-09-05T04:00:00+00:00"), std::string("2026-09-06T04:00:00+00:00")));
}

TEST_F(Retention, ARollupErrorStopsTheRollupsButNotTheEvictions) {
  fake_.reports["2026-03-19T00:00:00+00:00"] = {.total_active_seconds = 1, .unattributed_seconds = 1};
  fake_.reports["2026-03-17T00:00:00+00:00"] = {.total_active_seconds = 1, .unattributed_seconds = 1};
  fake_.fail_at = "2026-03-18T00:00:00+00:00";
  exec(
      "INSERT INTO screen_audit_log (timestamp, app_name, window_title, category, snippet, "
      "detectors_evaluated_json, detectors_fired_json, created_at) "
      "VALUES ('2026-01-01T00:00:00+00:00', 'a', 'w', 'chat', 's', '[]', '[]', 'x')");
  vantlecor::test::LogCapture logs;
  const auto outcome = ttl_eviction_and_checkpoint(storage_, retention_cutoffs(clock_.now()), &fake_, clock_);
  EXPECT_EQ(fake_.windows.size(), 2u);
  EXPECT_EQ(rollups(), std::vector<std::string>{"2026-03-19|0|1|[]"});
  EXPECT_EQ(must(outcome.audit), 1u);
  EXPECT_EQ(must(outcome.focus), 0u);
  const auto events = logs.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().message, "project rollup pass failed");
  EXPECT_EQ(events.front().fields.at("error"), "end must be after start");
}

TEST_F(Retention, EvictionsUseStrictCutOffsAndKeepWhatIsStillInUse) {
  const auto now = clock_.now();
  const auto cut = retention_cutoffs(now);
  const auto at = [](base::SystemTime t, int seconds) {
    return base::format_rfc3339(t + std::chrono::seconds(seconds), base::Fraction::Auto, base::Zone::Colon);
  };
  for (int s : {-1, 0, 1}) {
    exec(
        "INSERT INTO screen_audit_log (timestamp, app_name, window_title, category, snippet, "
        "detectors_evaluated_json, detectors_fired_json, created_at) VALUES ('" +
        at(cut.audit, s) + "', 'a', 'w', 'chat', 's', '[]', '[]', 'x')");
    exec("INSERT INTO app_focus_sessions (app_name, gained_at, lost_at) VALUES ('closed', '" + at(cut.focus, s) +
         "', '" + at(cut.focus, s + 5) + "')");
  }
  exec("INSERT INTO app_focus_sessions (app_name, gained_at) VALUES ('open', '2020-01-01T00:00:00+00:00')");
  const auto card = [&](const std::string& status, const std::string& superseded_at) {
    exec(
        "INSERT INTO activity_cards (started_at, ended_at, title, status, superseded_at, created_at, updated_at) "
        "VALUES ('a', 'b', '" +
        status + "', '" + status + "', " + superseded_at + ", 'c', 'c')");
  };
  card("superseded", "'" + at(cut.card, -1) + "'");  // the only one pruned
  card("superseded", "'" + at(cut.card, 0) + "'");
  card("superseded", "NULL");
  card("active", "'2020-01-01T00:00:00+00:00'");

  EXPECT_EQ(must(evict_screen_audit_rows(*storage_, cut.audit)), 1u);
  EXPECT_EQ(must(evict_focus_sessions(*storage_, cut.focus)), 1u);
  EXPECT_EQ(must(prune_superseded_cards(*storage_, cut.card)), 1u);
  EXPECT_EQ(texts("SELECT timestamp FROM screen_audit_log ORDER BY id"),
            (std::vector<std::string>{at(cut.audit, 0), at(cut.audit, 1)}));
  EXPECT_EQ(texts("SELECT app_name || ' ' || gained_at FROM app_focus_sessions ORDER BY id"),
            (std::vector<std::string>{"closed " + at(cut.focus, 0), "closed " + at(cut.focus, 1),
                                      "open 2020-01-01T00:00:00+00:00"}));
  EXPECT_EQ(number("SELECT COUNT(*) FROM activity_cards"), 3);
  // The cut-offs are 30, 90 and 7 days back.
  EXPECT_EQ(now - cut.audit, std::chrono::seconds(2'592'000));
  EXPECT_EQ(now - cut.focus, std::chrono::seconds(7'776'000));
  EXPECT_EQ(now - cut.card, std::chrono::seconds(604'800));
}

TEST_F(Retention, LargeEvictionsGoInChunksAndCountEveryRow) {
  // 45,001 expired rows: chunks of 20,000, 20,000 and 5,001, each its own statement.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 45003) "
      "INSERT INTO screen_audit_log (timestamp, app_name, window_title, category, snippet, "
      "detectors_evaluated_json, detectors_fired_json, created_at) SELECT CASE WHEN i % 22501 = 0 THEN "
      "'2026-03-19T00:00:00+00:00' ELSE '2026-01-01T00:00:00+00:00' END, 'a', 'w', 'chat', 's', '[]', '[]', 'x' "
      "FROM n");
  test::SqlTrace trace(connections());
  EXPECT_EQ(must(evict_screen_audit_rows(*storage_, retention_cutoffs(clock_.now()).audit)), 45'001u);
  EXPECT_EQ(number("SELECT COUNT(*) FROM screen_audit_log"), 2);
  int statements = 0;
  for (const auto& run : trace.runs()) statements += run.sql.starts_with("DELETE FROM screen_audit_log") ? 1 : 0;
  EXPECT_EQ(statements, 3);
}

TEST_F(Retention, APoisonedWriterFailsBothEvictionsAndSkipsTheCheckpoint) {
  storage_->writer.poison();
  vantlecor::test::LogCapture logs;
  const auto outcome = ttl_eviction_and_checkpoint(storage_, retention_cutoffs(clock_.now()), nullptr, clock_);
  ASSERT_FALSE(outcome.audit.has_value());
  ASSERT_FALSE(outcome.focus.has_value());
  EXPECT_EQ(outcome.audit.error().chain(), "lock poisoned: poisoned lock: another task failed inside");
  EXPECT_EQ(outcome.focus.error().chain(), "lock poisoned: poisoned lock: another task failed inside");
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{"PRAGMA optimize skipped — storage mutex poisoned",
                                                       "wal_checkpoint skipped — storage mutex poisoned"}));
  EXPECT_FALSE(storage_wal_checkpoint(*storage_).has_value());
}

TEST_F(Retention, TheCheckpointTruncatesTheLogAndRestoresTheBusyTimeout) {
  exec("INSERT INTO app_focus_sessions (app_name, gained_at) VALUES ('a', 'b')");
  auto stats = storage_wal_checkpoint(*storage_);
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(stats->busy, 0);
  EXPECT_EQ(stats->log_pages, 0);  // truncated
  EXPECT_EQ(number("PRAGMA busy_timeout"), 5000);
}

TEST_F(Retention, AReaderOnAnOldSnapshotMakesTheCheckpointPartial) {
  {
    auto reader = storage_->readers.at(0)->lock();
    ASSERT_TRUE(reader->exec("BEGIN; SELECT COUNT(*) FROM app_focus_sessions;"));
    exec("INSERT INTO app_focus_sessions (app_name, gained_at) VALUES ('a', 'b')");
    vantlecor::test::LogCapture logs;
    auto stats = storage_wal_checkpoint(*storage_);
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->busy, 1);
    ASSERT_EQ(logs.messages(),
              std::vector<std::string>{"wal_checkpoint(TRUNCATE) partial — readers held old snapshots"});
    EXPECT_EQ(logs.events().front().fields.count("log_pages"), 1u);
    ASSERT_TRUE(reader->exec("COMMIT;"));
  }
  EXPECT_EQ(number("PRAGMA busy_timeout"), 5000);
}

TEST_F(Retention, WithoutAWriteAheadLogTheCheckpointReportsNoPages) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path("plain.db").string().c_str(), &db), SQLITE_OK);
  Storage plain{Connection(db)};
  {
    auto w = plain.writer.lock();
    ASSERT_TRUE(w->exec("PRAGMA journal_mode = DELETE; CREATE TABLE t (x);"));
  }
  auto stats = storage_wal_checkpoint(plain);
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(stats->busy, 0);
  EXPECT_EQ(stats->log_pages, -1);
  EXPECT_EQ(stats->ckpt_pages, -1);
  auto w = plain.writer.lock();
  EXPECT_EQ(must(query_int64(*w, "PRAGMA busy_timeout")).value_or(-1), 5000);
}

}  // namespace
}  // namespace vantlecor::storage
