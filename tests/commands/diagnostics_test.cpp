// The privacy, activity-log and diagnostics commands through the command table, as a window
// calls them, against a mounted vault with both databases and a frames folder on disk.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/state_store.h"
#include "base/text.h"
#include "base/time.h"
#include "commands/dispatch.h"
#include "commands/families.h"
#include "inbound/pipeline.h"
#include "screenshots/db.h"
#include "storage/connection.h"
#include "storage/database.h"
#include "storage/schema.h"
#include "storage/vector_extension.h"
#include "support/command_call.h"
#include "support/log_capture.h"
#include "support/privacy_data.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "vault/paths.h"
#include "vault/registry.h"

namespace vantlecor::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kDiagUser = "00112233aabbccdd";
// 2026-03-10T12:00:00Z
constexpr base::SystemTime kDiagNow{std::chrono::seconds(1773144000)};
const Json kDiagAllClasses = Json::array({true, true, true, true, true, true});

class DiagnosticsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(storage::register_vector_extension());
    app_->manage(registry_);
  }

  Answer call(const std::string& name, Json args = Json::object()) {
    return test::call_command(app_, name, std::move(args));
  }
  std::string error_of(const Answer& a) { return test::answer_or_error(a); }
  Json must(const Answer& a) {
    EXPECT_TRUE(a) << error_of(a);
    return a.value_or(Json("<failed>"));
  }

  // Mounts a vault of the user with its database and frames.db under the scratch data folder.
  void mount() {
    const vault::VaultPaths paths = *vault::vault_paths(kDiagUser);
    ASSERT_TRUE(vault::vault_ensure_dir(paths.dir));
    storage::DbKey key{};
    key.fill(7);
    auto conn = storage::storage_open_encrypted(paths.db, key);
    ASSERT_TRUE(conn) << conn.error().chain();
    ASSERT_TRUE(storage::storage_migrate(*conn));
    storage_ = std::make_shared<storage::Storage>(std::move(*conn));
    frames_ = screenshots::frames_db_open(paths.frames_db, screenshots::Key32{}).value();
    registry_->install(vault::MountedVault{kDiagUser, storage_, nullptr, frames_});
  }
  fs::path vault_dir() const { return vault::vault_paths(kDiagUser)->dir; }
  std::int64_t number(const std::string& sql) {
    auto guard = storage_->writer.lock();
    return storage::query_int64(*guard, sql)->value_or(-1);
  }
  std::int64_t frame_rows() {
    auto guard = frames_->connection.lock();
    return storage::query_int64(*guard, "SELECT COUNT(*) FROM screen_frames")->value_or(-1);
  }
  void exec(const std::string& sql) { ASSERT_TRUE(storage_->writer.lock()->exec(sql)); }
  static std::string at(base::SystemTime t) { return base::format_rfc3339(t, base::Fraction::Auto, base::Zone::Colon); }
  static Json counts(std::uint64_t screen, std::uint64_t images, std::uint64_t activity, std::uint64_t meetings,
                     std::uint64_t channels, std::uint64_t documents) {
    return Json{{"screen_captures", screen}, {"screen_images", images},      {"activity_log", activity},
                {"meetings", meetings},      {"channel_messages", channels}, {"documents", documents}};
  }

  vantlecor::test::TempDir tmp_;
  vantlecor::test::ScopedEnv data_home_{"XDG_DATA_HOME", tmp_.path().string()};
  vantlecor::test::LogCapture logs_;
  std::shared_ptr<base::StateStore> app_ = std::make_shared<base::StateStore>();
  std::shared_ptr<vault::VaultRegistry> registry_ = std::make_shared<vault::VaultRegistry>();
  std::shared_ptr<storage::Storage> storage_;
  std::shared_ptr<screenshots::FramesDb> frames_;
};

TEST_F(DiagnosticsCommands, SignedOutEveryCommandAnswersEmptyWithoutLookingAtTheBounds) {
  const Json bad_bounds{{"scope", kDiagAllClasses}, {"since", "not a date"}, {"until", "2025-01-01"}};
  EXPECT_EQ(must(call("count_privacy_data", bad_bounds)), counts(0, 0, 0, 0, 0, 0));
  EXPECT_EQ(must(call("delete_privacy_data", bad_bounds)), counts(0, 0, 0, 0, 0, 0));
  EXPECT_EQ(must(call("get_screen_activity", {{"limit", 50}, {"offset", 0}, {"since", "yesterday"}})), Json::array());
  EXPECT_EQ(must(call("delete_screen_activity_row", {{"id", 3}})), nullptr);
  EXPECT_EQ(must(call("list_recently_seen_apps")), Json::array());

  const Json forced = must(call("list_forced_excluded_apps"));
  ASSERT_EQ(forced.size(), 20u);
  EXPECT_EQ(forced.front(), "1password.exe");
  EXPECT_EQ(forced.back(), "authy desktop.exe");
  EXPECT_EQ(forced[15], "proton pass.exe");
  for (const Json& name : forced) EXPECT_EQ(name.get<std::string>(), base::to_lower(name.get<std::string>()));
}

TEST_F(DiagnosticsCommands, ArgumentsAreRefusedNamingTheirKey) {
  const Json all = Json{{"screen_captures", true},
                        {"activity_log", true},
                        {"meetings", true},
                        {"channel_messages", true},
                        {"documents", true}};
  Json without_documents = all;
  without_documents.erase("documents");
  Json null_meetings = all;
  null_meetings["meetings"] = nullptr;
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  const std::string count = "invalid args `scope` for command `count_privacy_data`: ";
  const Case cases[] = {
      {"count_privacy_data", Json::object(), count + "command count_privacy_data missing required key scope"},
      {"count_privacy_data", {{"scope", without_documents}}, count + "missing field `documents`"},
      {"count_privacy_data",
       {{"scope", null_meetings}},
       count + "invalid type for `meetings`: null, expected a boolean"},
      {"count_privacy_data",
       {{"scope", Json::array({true, false})}},
       count + "invalid length 2, expected an array of 6 booleans"},
      {"count_privacy_data",
       {{"scope", Json::array({true, true, true, true, true, 1})}},
       count + "invalid type: number, expected a boolean"},
      {"count_privacy_data",
       {{"scope", "all"}},
       count + "invalid type: string, expected a scope object or an array of 6 booleans"},
      {"delete_privacy_data",
       {{"scope", all}, {"since", 5}},
       "invalid args `since` for command `delete_privacy_data`: type must be string, but is number"},
      {"get_screen_activity",
       {{"limit", -1}, {"offset", 0}},
       "invalid args `limit` for command `get_screen_activity`: invalid value: integer `-1`, expected u32"},
      {"get_screen_activity",
       {{"limit", 50}, {"offset", 4294967296}},
       "invalid args `offset` for command `get_screen_activity`: invalid value: integer `4294967296`, expected u32"},
      {"get_screen_activity",
       {{"limit", "50"}, {"offset", 0}},
       "invalid args `limit` for command `get_screen_activity`: invalid type: string, expected u32"},
      {"delete_screen_activity_row",
       {{"id", "7"}},
       "invalid args `id` for command `delete_screen_activity_row`: type must be number, but is string"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(call(c.command, c.args)), c.error) << c.args.dump();

  // A scope without screen images is valid, and unknown keys are ignored; signed out it is zeros.
  Json extra = all;
  extra["other"] = "x";
  EXPECT_EQ(must(call("count_privacy_data", {{"scope", extra}})), counts(0, 0, 0, 0, 0, 0));
}

TEST_F(DiagnosticsCommands, BoundsAreTrimmedAndWrittenInUtcOrRefusedAsReceived) {
  mount();
  // One screen capture at exactly 10:30:00.5 UTC.
  exec(
      "INSERT INTO content_items (id, source_type, source_id, timestamp, text_content, source_metadata, "
      "hash_for_dedup) VALUES ('i1', 'ScreenCapture', 's1', '2025-03-04T10:30:00.500+00:00', 't', '{}', 'h1')");
  const Json scope{{"screen_captures", true},
                   {"activity_log", false},
                   {"meetings", false},
                   {"channel_messages", false},
                   {"documents", false}};
  struct Case {
    Json since, until;
    std::uint64_t n;
  };
  const Case cases[] = {
      {" 2025-03-04T12:30:00.5+02:00 ", "2025-03-04t10:30:00.500Z", 1},  // both name the stored text exactly
      {"2025-03-04 10:30:00.501Z", nullptr, 0},
      {"   ", "2025-03-04T10:30:00.499+00:00", 0},  // white space only is no bound
      {nullptr, nullptr, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(must(call("count_privacy_data", {{"scope", scope}, {"since", c.since}, {"until", c.until}})),
              counts(c.n, 0, 0, 0, 0, 0))
        << c.since.dump() << " " << c.until.dump();
  }
  EXPECT_EQ(error_of(call("count_privacy_data", {{"scope", scope}, {"since", " 2025-01-01"}})),
            "invalid timestamp ' 2025-01-01': premature end of input");
  EXPECT_EQ(error_of(call("delete_privacy_data", {{"scope", scope}, {"until", "soon"}})),
            "invalid timestamp 'soon': input contains invalid characters");
  EXPECT_EQ(number("SELECT COUNT(*) FROM content_items"), 1);
}

// The delete removes exactly what the count reported, in both databases, with what hangs on
// the items; then threads are derived again and the window is empty.
TEST_F(DiagnosticsCommands, TheDeleteRemovesExactlyWhatTheCountReported) {
  mount();
  ASSERT_TRUE(vantlecor::test::seed_privacy_data(*storage_, *frames_, vault_dir(), kDiagNow));
  // The window ends 5 minutes before now: "m-late", written 1 minute before now with the offset
  // -05:00, lies outside it though its local clock text sorts before the bound.
  EXPECT_EQ(must(call("count_privacy_data", {{"scope", kDiagAllClasses}, {"until", at(kDiagNow - 5min)}})),
            counts(3, 3, 8, 2, 2, 2));
  const Json args{{"scope", kDiagAllClasses}, {"since", at(kDiagNow - 1h)}, {"until", at(kDiagNow - 5min)}};
  const Json expected = counts(2, 2, 6, 1, 1, 1);
  EXPECT_EQ(must(call("count_privacy_data", args)), expected);
  EXPECT_GT(number("SELECT COUNT(*) FROM content_embedding_chunks"), 0);
  logs_.clear();

  EXPECT_EQ(must(call("delete_privacy_data", args)), expected);
  EXPECT_EQ(must(call("count_privacy_data", args)), counts(0, 0, 0, 0, 0, 0));
  // Outside the window: one of each content class, "m-late", 1 + 1 activity rows, 1 frame.
  EXPECT_EQ(must(call("count_privacy_data", {{"scope", kDiagAllClasses}})), counts(1, 1, 2, 1, 2, 1));
  EXPECT_EQ(number("SELECT COUNT(*) FROM content_embedding_chunks"), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM channel_messages_index WHERE server_id = 'm-ask'"), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM content_items_fts WHERE content_items_fts MATCH 'ask'"), 0);
  EXPECT_EQ(number("SELECT waiting_on_user FROM channel_threads WHERE server_thread_id = 'th-1'"), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM channel_threads"), 2);
  EXPECT_FALSE(fs::exists(vault_dir() / fmt::format("frames/{}.jpe", test::kSeedFrameInside)));
  EXPECT_TRUE(fs::exists(vault_dir() / fmt::format("frames/{}.jpe", test::kSeedFrameOld)));
  EXPECT_EQ(frame_rows(), 1);

  auto bulk = logs_.find("privacy: user-initiated bulk delete of captured data");
  ASSERT_TRUE(bulk);
  EXPECT_EQ(bulk->target, "vantlecor_desktop_lib::storage");
  EXPECT_EQ(bulk->fields.at("activity"), "6");
  EXPECT_EQ(bulk->fields.at("since"), "2026-03-10T11:00:00+00:00");
  auto frames_line = logs_.find("privacy delete: removed screen frames in window");
  ASSERT_TRUE(frames_line);
  EXPECT_EQ(frames_line->target, "vantlecor_desktop_lib::commands::diagnostics");
  EXPECT_EQ(frames_line->fields.at("frames"), "2");
}

TEST_F(DiagnosticsCommands, AFailedScreenImageStepIsReportedAndCountsAsZero) {
  mount();
  ASSERT_TRUE(vantlecor::test::seed_privacy_data(*storage_, *frames_, vault_dir(), kDiagNow));
  frames_->connection.lock().poison();
  const Json args{{"scope", kDiagAllClasses}};
  EXPECT_EQ(must(call("count_privacy_data", args)), counts(3, 0, 8, 2, 3, 2));
  EXPECT_EQ(logs_.count("privacy count: screen images could not be counted"), 1);

  EXPECT_EQ(error_of(call("delete_privacy_data", args)),
            "screen images: frames.db lock poisoned: poisoned lock: another task failed inside");
  EXPECT_EQ(logs_.count("privacy delete: screen frames could not be deleted"), 1);
  EXPECT_EQ(number("SELECT COUNT(*) FROM content_items"), 0);  // the storage deletions stand

  // Without frames.db the class is simply 0.
  registry_->install(vault::MountedVault{kDiagUser, storage_, nullptr, nullptr});
  EXPECT_EQ(must(call("delete_privacy_data", args)), counts(0, 0, 0, 0, 0, 0));
}

TEST_F(DiagnosticsCommands, TheActivityLogPagesNewestFirstAndReadsItsJsonLeniently) {
  mount();
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1005) "
      "INSERT INTO screen_audit_log (timestamp, app_name, window_title, category, snippet, detectors_evaluated_json, "
      "detectors_fired_json, action_taken_json, created_at) "
      "SELECT printf('2025-03-01T%02d:%02d:00+00:00', i / 60 % 24, i % 60), 'app' || i, 'w', 'chat', 's', "
      "'[\"a\",\"b\"]', CASE WHEN i = 1005 THEN '[\"a\", 1]' ELSE '[\"a\"]' END, "
      "CASE WHEN i = 1005 THEN '{not json' WHEN i = 1004 THEN '{\"k\":1}' END, 'c' FROM n");
  const Json newest = must(call("get_screen_activity", {{"limit", 2}, {"offset", 0}}));
  ASSERT_EQ(newest.size(), 2u);
  EXPECT_EQ(newest[0], (Json{{"id", 1005},
                             {"timestamp", "2025-03-01T16:45:00+00:00"},
                             {"app_name", "app1005"},
                             {"window_title", "w"},
                             {"category", "chat"},
                             {"snippet", "s"},
                             {"detectors_evaluated", Json::array({"a", "b"})},
                             {"detectors_fired", Json::array()},
                             {"action_taken", nullptr},
                             {"created_at", "c"}}));
  EXPECT_EQ(newest[1]["action_taken"], (Json{{"k", 1}}));
  EXPECT_EQ(newest[1]["detectors_fired"], Json::array({"a"}));

  EXPECT_EQ(must(call("get_screen_activity", {{"limit", 5000}, {"offset", 0}})).size(), 1000u);
  EXPECT_EQ(must(call("get_screen_activity", {{"limit", 0}, {"offset", 0}})), Json::array());
  EXPECT_EQ(must(call("get_screen_activity", {{"limit", 50}, {"offset", 1005}})), Json::array());
  EXPECT_EQ(must(call("get_screen_activity", {{"limit", 50}, {"offset", 1003}, {"since", nullptr}}))[0]["id"], 2);
  // 16:44+01:00 is 15:44 UTC: the rows of minutes 15:44 to 16:45.
  const Json since =
      must(call("get_screen_activity", {{"limit", 100}, {"offset", 0}, {"since", "2025-03-01T16:44:00+01:00"}}));
  EXPECT_EQ(since.size(), 62u);
  EXPECT_EQ(since.back()["timestamp"], "2025-03-01T15:44:00+00:00");
  EXPECT_EQ(error_of(call("get_screen_activity", {{"limit", 1}, {"offset", 0}, {"since", "2025-03-01"}})),
            "invalid since timestamp: premature end of input");

  EXPECT_EQ(must(call("delete_screen_activity_row", {{"id", 1005}})), nullptr);
  EXPECT_EQ(must(call("delete_screen_activity_row", {{"id", 1005}})), nullptr);  // again: still fine
  EXPECT_EQ(must(call("get_screen_activity", {{"limit", 1}, {"offset", 0}}))[0]["id"], 1004);
}

TEST_F(DiagnosticsCommands, TheReportStartsAtZeroAndShowsWhatThePipelineCounted) {
  EXPECT_EQ(error_of(call("screen_as_channel_report")),
            "state for parameter `pipeline` of command `screen_as_channel_report` is not registered; it must be "
            "registered before the command is used");
  auto pipeline = std::make_shared<inbound::InboundPipeline>();
  app_->manage(pipeline);
  const Json zero{{"captures_seen", 0},
                  {"captures_skipped_locked_off", 0},
                  {"captures_skipped_no_title", 0},
                  {"deltas_computed", 0},
                  {"deltas_full_replacement", 0},
                  {"deltas_with_appended_text", 0},
                  {"deltas_empty", 0},
                  {"by_category", Json::object()},
                  {"detector_matches", Json::object()},
                  {"detector_dedup_drops", Json::object()}};
  EXPECT_EQ(must(call("screen_as_channel_report")), zero);

  pipeline->stats.captures_seen += 3;
  pipeline->stats.deltas_empty += 1;
  inbound::bump(pipeline->stats.by_category, "chat");
  inbound::bump(pipeline->stats.by_category, "chat");
  inbound::bump(pipeline->stats.detector_dedup_drops, "actionable_item");
  Json expected = zero;
  expected["captures_seen"] = 3;
  expected["deltas_empty"] = 1;
  expected["by_category"] = {{"chat", 2}};
  expected["detector_dedup_drops"] = {{"actionable_item", 1}};
  EXPECT_EQ(must(call("screen_as_channel_report")), expected);
}

TEST_F(DiagnosticsCommands, RecentlySeenAppsComeFromTheLastThirtyDaysOfFocus) {
  mount();
  const base::SystemTime now = base::real_clock().now();
  const struct {
    const char* app;
    base::SystemTime gained;
    int seconds;
  } sessions[] = {
      {"firefox", now - 1h, 100},       {"firefox", now - 2h, 100}, {" gedit ", now - 24h, 150},
      {"gedit", now - 25h, 10},         {"   ", now - 1h, 500},     {"idle-app", now - 1h, 0},
      {"old-app", now - 31 * 24h, 900}, {"future", now + 1h, 900},
  };
  for (const auto& s : sessions) {
    exec(fmt::format("INSERT INTO app_focus_sessions (app_name, gained_at, active_seconds) VALUES ('{}', '{}', {})",
                     s.app, at(s.gained), s.seconds));
  }
  EXPECT_EQ(must(call("list_recently_seen_apps", {{"ignored", 1}})),
            (Json::array({{{"display_name", "firefox"}, {"executable", "firefox"}},
                          {{"display_name", "gedit"}, {"executable", "gedit"}},
                          {{"display_name", "gedit"}, {"executable", "gedit"}}})));
}

}  // namespace
}  // namespace vantlecor::commands
