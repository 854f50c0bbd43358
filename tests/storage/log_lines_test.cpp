// The log events of opening, pooling and migrating, with their exact texts and fields.
#include <sqlite3.h>

#include "storage/schema.h"
#include "storage_test_support.h"
#include "support/log_capture.h"

namespace vantlecor::storage {
namespace {

using test::must;
using test::test_key;
using vantlecor::test::LogCapture;

Connection memory_conn() {
  EXPECT_TRUE(register_vector_extension());
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  return Connection(db);
}

TEST(StorageLog, MigrationLogsTwoLinesPerStepAndCountsRemovedCommitments) {
  Connection conn = memory_conn();
  LogCapture logs;
  ASSERT_TRUE(run_schema_steps(conn, 41));
  ASSERT_TRUE(
      conn.exec("INSERT INTO channel_commitments (server_commitment_id, description, created_at, updated_at) VALUES"
                " ('local:meeting:7', 'd', 'c', 'u'), ('srv-123', 'd', 'c', 'u');"));
  ASSERT_TRUE(storage_migrate(conn));
  const auto events = logs.events();
  std::vector<vantlecor::test::CapturedEvent> storage_info;
  for (const auto& e : events) {
    if (e.target == kStorageTarget && e.level == log::Level::Info) storage_info.push_back(e);
  }
  ASSERT_EQ(storage_info.size(), 94u);
  EXPECT_EQ(storage_info[0].message, "applied baseline schema v1");
  EXPECT_EQ(storage_info[1].message, "applied database migration");
  EXPECT_EQ(storage_info[1].fields.at("version"), "1");
  EXPECT_EQ(storage_info[6].message,
            "applied schema migration v4 (legacy agent-schedule delivery_channel \u2192 InApp)");
  const auto v42 = logs.find("applied schema migration v42 (commitments: meeting-sourced only)");
  ASSERT_TRUE(v42.has_value());
  EXPECT_EQ(v42->fields.at("removed"), "1");
  EXPECT_EQ(storage_info[93].fields.at("version"), "47");

  logs.clear();
  ASSERT_TRUE(storage_migrate(conn));
  for (const auto& e : logs.events()) EXPECT_NE(e.level, log::Level::Info) << e.message;
}

TEST(StorageLog, ProbeFailureOnlyWarns) {
  LogCapture logs;
  Connection conn = memory_conn();
  ASSERT_TRUE(
      conn.exec("CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (47);"));
  ASSERT_TRUE(storage_migrate(conn));
  const auto warn = logs.find("vec0 table probe failed — vector search disabled");
  ASSERT_TRUE(warn.has_value());
  EXPECT_EQ(warn->level, log::Level::Warn);
  EXPECT_NE(warn->fields.at("error").find("content_embeddings"), std::string::npos);
}

TEST(StorageLog, ReadPoolReportsWhatItOpened) {
  LogCapture logs;
  ReadPoolSteps steps;
  steps.open = [](unsigned attempt) -> base::Result<Connection> {
    if (attempt == 3) return base::fail("failed to open database at /x/memory.db");
    return memory_conn();
  };
  steps.exec = [](Connection& conn, std::string_view sql) { return conn.exec(sql); };
  EXPECT_EQ(storage_open_read_pool(steps).size(), 3u);
  const auto warn = logs.find("read-pool: failed to open connection; continuing with fewer");
  ASSERT_TRUE(warn.has_value());
  EXPECT_EQ(warn->fields.at("reader"), "3");
  EXPECT_EQ(warn->fields.at("error"), "failed to open database at /x/memory.db");
  const auto done = logs.find("opened SQLite read pool for retrieval");
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->fields.at("count"), "3");
}

TEST(StorageLog, KeyNeverReachesALogOrAnError) {
  ASSERT_TRUE(register_vector_extension());
  vantlecor::test::TempDir dir;
  const DbKey key = test_key(0x5a);
  const std::string hex = key_statement(key).substr(std::string("PRAGMA key = \"x'").size(), 64);
  LogCapture logs;
  { ASSERT_TRUE(storage_open_encrypted(dir.path() / "memory.db", key)); }
  std::vector<std::string> texts;
  for (std::uint8_t seed : {0x11, 0x12}) {
    auto wrong = storage_open_encrypted(dir.path() / "memory.db", test_key(seed));
    ASSERT_FALSE(wrong.has_value());
    texts.push_back(wrong.error().chain());
  }
  auto unacknowledged = storage_open_encrypted("file:" + (dir.path() / "plain.db").string() + "?vfs=unix", key);
  ASSERT_FALSE(unacknowledged.has_value());
  texts.push_back(unacknowledged.error().chain());
  (void)storage_open_read_pool(dir.path() / "memory.db", test_key(0x13));
  for (const auto& e : logs.events()) {
    texts.push_back(e.message);
    for (const auto& [name, value] : e.fields) texts.push_back(value);
  }
  ASSERT_GT(texts.size(), 3u);
  for (const auto& t : texts) {
    EXPECT_EQ(t.find(hex), std::string::npos) << t;
    EXPECT_EQ(t.find("PRAGMA key ="), std::string::npos) << t;
  }
}

}  // namespace
}  // namespace vantlecor::storage
