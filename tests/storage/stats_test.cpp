// The storage statistics: their queries against a small seeded vault database, and the
// commands as a window calls them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include "base/state_store.h"
#include "commands/dispatch.h"
#include "commands/families.h"
#include "config/config.h"
#include "storage/database.h"
#include "storage/schema.h"
#include "storage/stats.h"
#include "storage/vector_extension.h"
#include "support/command_call.h"
#include "vault/registry.h"
#include "vault/settings_handle.h"

namespace vantlecor {
namespace {

using commands::Json;

class StorageStats : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(storage::register_vector_extension());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    storage::Connection conn(db);
    ASSERT_TRUE(storage::storage_migrate(conn));
    storage_ = std::make_shared<storage::Storage>(std::move(conn));
    app_->manage(registry_);
  }
  void TearDown() override { registry_->remove(); }

  void exec(const std::string& sql) {
    auto conn = storage_->writer.lock();
    auto done = conn->exec(sql);
    ASSERT_TRUE(done) << done.error().chain();
  }
  void item(const std::string& id, const std::string& source_type, bool embedded) {
    exec(fmt::format(
        "INSERT INTO content_items (id, source_type, source_id, timestamp, text_content, source_metadata, "
        "hash_for_dedup, last_embedded_at) VALUES ('{0}', '{1}', 's', '2026-01-01T00:00:00+00:00', 'text {0}', '{{}}', "
        "'h{0}', {2})",
        id, source_type, embedded ? "'2026-01-02T00:00:00+00:00'" : "NULL"));
  }
  void chunk(const std::string& item_id, int index) {
    exec(
        fmt::format("INSERT INTO content_embedding_chunks (content_item_id, chunk_index, chunk_text, embedding_rowid) "
                    "VALUES ('{}', {}, 'c', {})",
                    item_id, index, index + 1));
  }
  void session(const std::string& app, const std::string& title, const std::string& gained_at, int seconds) {
    exec(
        fmt::format("INSERT INTO app_focus_sessions (app_name, window_title, gained_at, active_seconds) "
                    "VALUES ('{}', '{}', '{}', {})",
                    app, title, gained_at, seconds));
  }
  void mount() {
    registry_->install(vault::MountedVault{"0123456789abcdef", storage_,
                                           std::make_shared<vault::SettingsHandle>(config::Config{}), nullptr});
  }
  shell::Answer call(const std::string& name, Json args = Json::object()) {
    return vantlecor::test::call_command(app_, name, std::move(args));
  }
  static std::string error_of(const shell::Answer& a) { return vantlecor::test::answer_or_error(a); }
  Json activity(const Json& filter, std::string from = "2026-03-01T00:00:00+00:00",
                std::string to = "2026-03-02T00:00:00+00:00") {
    Json args{{"fromUtc", from}, {"toUtc", to}};
    if (!filter.is_discarded()) args["appFilter"] = filter;
    auto answer = call("query_app_activity", args);
    EXPECT_TRUE(answer) << error_of(answer);
    return answer ? *answer : Json();
  }
  static std::vector<std::string> app_names(const Json& answer) {
    std::vector<std::string> out;
    for (const auto& a : answer["apps"]) out.push_back(a["app_name"]);
    return out;
  }

  std::shared_ptr<storage::Storage> storage_;
  std::shared_ptr<base::StateStore> app_ = std::make_shared<base::StateStore>();
  std::shared_ptr<vault::VaultRegistry> registry_ = std::make_shared<vault::VaultRegistry>();
};

TEST_F(StorageStats, SignedOutEveryCommandRefuses) {
  const std::pair<const char*, Json> calls[] = {
      {"storage_stats", Json::object()},
      {"embedding_stats", Json::object()},
      {"embedding_breakdown", Json::object()},
      {"query_app_activity", {{"fromUtc", "a"}, {"toUtc", "b"}}},
  };
  for (const auto& [name, args] : calls) EXPECT_EQ(error_of(call(name, args)), "not signed in") << name;
}

TEST_F(StorageStats, AnEmptyVaultCountsNothing) {
  mount();
  EXPECT_EQ(
      call("storage_stats").value(),
      (Json{{"total_content_items", 0}, {"screen_capture_count", 0}, {"document_count", 0}, {"embedding_count", 0}}));
  EXPECT_EQ(call("embedding_stats").value(), 0);
  EXPECT_EQ(call("embedding_breakdown").value(), Json::array());
  EXPECT_EQ(activity(nullptr), (Json{{"from_utc", "2026-03-01T00:00:00+00:00"},
                                     {"to_utc", "2026-03-02T00:00:00+00:00"},
                                     {"app_filter", nullptr},
                                     {"apps", Json::array()}}));
}

TEST_F(StorageStats, CountsBySourceTypeAndEmbedding) {
  item("a", "ScreenCapture", true);
  item("b", "ScreenCapture", false);
  item("c", "Document", true);
  item("d", "Email", false);
  chunk("a", 0);
  chunk("a", 1);
  chunk("c", 0);
  mount();

  const std::uint64_t chunks = storage::vector_search_enabled() ? 3 : 0;
  EXPECT_EQ(call("storage_stats").value(), (Json{{"total_content_items", 4},
                                                 {"screen_capture_count", 2},
                                                 {"document_count", 1},
                                                 {"embedding_count", chunks}}));
  EXPECT_EQ(call("embedding_stats").value(), chunks);
  EXPECT_EQ(call("embedding_breakdown").value(), Json::parse(R"([{"source_type":"Document","total":1,"embedded":1},
                            {"source_type":"Email","total":1,"embedded":0},
                            {"source_type":"ScreenCapture","total":2,"embedded":1}])"));
  // The chunk table is only counted while vector search works.
  EXPECT_EQ(storage::count_embeddings(*storage_, true).value(), 3u);
  EXPECT_EQ(storage::count_embeddings(*storage_, false).value(), 0u);
}

TEST_F(StorageStats, AppActivityInAHalfOpenWindow) {
  const std::string day = "2026-03-01T";
  session("Code.exe", "main.cpp", day + "09:00:00+00:00", 300);
  session("Code.exe", "main.cpp", day + "10:00:00+00:00", 100);
  session("Code.exe", "", day + "11:00:00+00:00", 50);
  session("Code.exe", "notes.md", day + "12:00:00+00:00", 0);  // no active time: not counted
  for (int i = 1; i <= 5; ++i) session("Browser", fmt::format("tab {}", i), day + "13:00:00+00:00", i * 10);
  session("Terminal", "", "2026-03-01T00:00:00+00:00", 160);   // at the lower bound: counted
  session("Mail", "inbox", "2026-03-02T00:00:00+00:00", 900);  // at the upper bound: left out
  mount();

  const Json all = activity(nullptr);
  EXPECT_EQ(app_names(all), (std::vector<std::string>{"Code.exe", "Terminal", "Browser"}));
  const Json& code = all["apps"][0];
  EXPECT_EQ(code["total_seconds"], 450);
  EXPECT_EQ(code["session_count"], 3);
  EXPECT_EQ(code["top_windows"], Json::parse(R"([{"title":"main.cpp","seconds":400}])"));
  EXPECT_EQ(all["apps"][1]["top_windows"], Json::array());
  EXPECT_EQ(
      all["apps"][2]["top_windows"],
      Json::parse(R"([{"title":"tab 5","seconds":50},{"title":"tab 4","seconds":40},{"title":"tab 3","seconds":30}])"));

  EXPECT_EQ(app_names(activity("CODE")), std::vector<std::string>{"Code.exe"});
  EXPECT_EQ(activity("CODE")["app_filter"], "CODE");
  EXPECT_EQ(app_names(activity("")).size(), 3u);
  EXPECT_EQ(app_names(activity(Json(Json::value_t::discarded))).size(), 3u);
  EXPECT_EQ(activity("zzz")["apps"], Json::array());
  EXPECT_EQ(activity(nullptr, "2026-03-02T00:00:00+00:00", "2026-03-01T00:00:00+00:00")["apps"], Json::array());
}

TEST_F(StorageStats, FilterLowerCasesBeyondAscii) {
  session("ÉDITEUR", "doc", "2026-03-01T08:00:00+00:00", 10);
  session("Other", "x", "2026-03-01T08:00:00+00:00", 20);
  mount();
  EXPECT_EQ(app_names(activity("éditeur")), std::vector<std::string>{"ÉDITEUR"});
}

TEST_F(StorageStats, QueryFailuresAnswerTheirWholeChain) {
  mount();
  exec("DROP TABLE app_focus_sessions");
  auto answer = call("query_app_activity", {{"fromUtc", "a"}, {"toUtc", "b"}});
  EXPECT_EQ(error_of(answer), "failed to prepare focus time query: no such table: app_focus_sessions");
  exec("DROP TABLE content_embedding_chunks");
  EXPECT_EQ(storage::count_embeddings(*storage_, true).error().chain(),
            "failed to count embeddings: no such table: content_embedding_chunks");
}

}  // namespace
}  // namespace vantlecor
