// The background fills of the trigram index and the two vector copies: cursor reading and
// latching, skipped rows, all-or-nothing batches, and the loop's pacing on a manual clock.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/clock.h"
#include "base/task.h"
#include "storage/content_test_support.h"
#include "storage/embeddings.h"
#include "storage/maintenance_backfill.h"
#include "storage/optimize.h"
#include "storage/schema.h"
#include "storage/vector_search.h"
#include "support/log_capture.h"

namespace vantlecor::storage {
namespace {

using test::must;

class MaintenanceBackfill : public test::VaultTest {
 protected:
  // Empties the three structures and puts every cursor back to '0', as an older vault has it.
  void as_older_vault() {
    exec(
        "DELETE FROM content_items_fts_trigram; DELETE FROM content_embeddings_bits; "
        "DELETE FROM content_embeddings_float; "
        "UPDATE sync_state SET value = '0' WHERE key IN ('trigram_backfill_cursor', 'bitvec_backfill_cursor', "
        "'floatside_backfill_cursor')");
  }
  std::string cursor(const std::string& key) {
    auto rows = texts("SELECT value FROM sync_state WHERE key = '" + key + "'");
    return rows.empty() ? "absent" : rows[0];
  }
};

TEST(BackfillCursor, ParsesSignedDigitsAndRestartsOnAnythingElse) {
  const std::vector<std::pair<std::string, std::int64_t>> cases = {{"0", 0},
                                                                   {"+12", 12},
                                                                   {"-5", -5},
                                                                   {"", 0},
                                                                   {"+", 0},
                                                                   {"-", 0},
                                                                   {"12a", 0},
                                                                   {"+-5", 0},
                                                                   {" 1", 0},
                                                                   {"9223372036854775807", INT64_MAX},
                                                                   {"9223372036854775808", 0}};
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_backfill_cursor(text), value) << "'" << text << "'";
}

TEST_F(MaintenanceBackfill, TrigramFillsNonCapturesThenLatchesDone) {
  vantlecor::test::LogCapture logs;
  insert(item(SourceType::Document, "d1", "alpha document"));
  insert(item(SourceType::ScreenCapture, "s1", "screen text"));
  insert(item(SourceType::Document, "d2", "beta document"));
  as_older_vault();
  EXPECT_EQ(must(backfill_trigram_batch(*storage_)), 2u);
  EXPECT_EQ(number("SELECT count(*) FROM content_items_fts_trigram"), 2);
  EXPECT_EQ(number("SELECT count(*) FROM content_items_fts_trigram WHERE text_content = 'screen text'"), 0);
  EXPECT_EQ(cursor("trigram_backfill_cursor"), std::to_string(number("SELECT max(rowid) FROM content_items")));

  // Rows beyond the cursor are indexed once, however often they are selected.
  exec("UPDATE sync_state SET value = '-5' WHERE key = 'trigram_backfill_cursor'");
  EXPECT_EQ(must(backfill_trigram_batch(*storage_)), 2u);
  EXPECT_EQ(number("SELECT count(*) FROM content_items_fts_trigram"), 2);

  EXPECT_EQ(must(backfill_trigram_batch(*storage_)), 0u);
  EXPECT_EQ(cursor("trigram_backfill_cursor"), "done");
  EXPECT_EQ(logs.count("trigram backfill complete"), 1);
}

TEST_F(MaintenanceBackfill, NoCursorOrDoneNeedsNoWriter) {
  for (const std::string sql : {"DELETE FROM sync_state WHERE key = 'trigram_backfill_cursor'",
                                "INSERT INTO sync_state(key, value) VALUES ('trigram_backfill_cursor', 'done')"}) {
    exec(sql);
    // The writer is held by this test: a batch that took it would block for ever.
    auto held = storage_->writer.lock();
    auto count = std::async(std::launch::async, [&] { return backfill_trigram_batch(*storage_); });
    ASSERT_EQ(count.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(must(count.get()), 0u);
  }
}

TEST_F(MaintenanceBackfill, VectorStepsFillCopiesAndSkipMissingVectors) {
  vantlecor::test::LogCapture logs;
  const std::string id = insert(item(SourceType::Document, "d1", "alpha"));
  ASSERT_EQ(must(store_item_embeddings(*storage_, id, chunks({0, 1, 2}))), 3u);
  as_older_vault();
  // One chunk whose vector row went missing.
  exec("DELETE FROM content_embeddings WHERE rowid = (SELECT max(embedding_rowid) FROM content_embedding_chunks)");
  const std::string last = std::to_string(number("SELECT max(embedding_rowid) FROM content_embedding_chunks"));

  EXPECT_EQ(must(backfill_bitvec_batch(*storage_)), 3u);
  EXPECT_EQ(must(backfill_floatside_batch(*storage_)), 3u);
  EXPECT_EQ(number("SELECT count(*) FROM content_embeddings_bits"), 2);
  EXPECT_EQ(number("SELECT count(*) FROM content_embeddings_float"), 2);
  EXPECT_EQ(cursor("bitvec_backfill_cursor"), last);
  EXPECT_EQ(cursor("floatside_backfill_cursor"), last);

  const auto pass = maintenance_backfill_pass(storage_);
  EXPECT_EQ(must(pass[0]), 1u);  // the item itself still awaited its trigram rows
  EXPECT_EQ(must(pass[1]), 0u);
  EXPECT_EQ(must(pass[2]), 0u);
  EXPECT_EQ(logs.count("bit-vector backfill complete \xE2\x80\x94 hamming prefilter enabled"), 1);
  EXPECT_EQ(logs.count("float side-table backfill complete \xE2\x80\x94 batched rescore enabled"), 1);
}

TEST_F(MaintenanceBackfill, AFailureInsideABatchChangesNothing) {
  for (int i = 0; i < 40; ++i) insert(item(SourceType::Document, "d" + std::to_string(i), "text " + std::to_string(i)));
  as_older_vault();
  {
    test::InterruptAfter interrupt({storage_->writer.lock()->raw()}, 3000);
    auto failed = backfill_trigram_batch(*storage_);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message.starts_with("trigram backfill: ")) << failed.error().chain();
  }
  EXPECT_EQ(number("SELECT count(*) FROM content_items_fts_trigram"), 0);
  EXPECT_EQ(cursor("trigram_backfill_cursor"), "0");
}

TEST(BackfillLoop, WaitsLongWithoutWorkAndBrieflyAfterIt) {
  base::ManualClock clock;
  std::atomic<int> asked{0};
  std::shared_ptr<Storage> none;
  base::OwnedTask loop("backfill-test", [&](std::stop_token stop) {
    maintenance_backfill_loop(
        [&] {
          ++asked;
          return none;
        },
        clock, stop);
  });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(asked.load(), 1);
  clock.advance(std::chrono::seconds(599));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(asked.load(), 1);
  clock.advance(std::chrono::seconds(1));
  for (int i = 0; i < 1000 && asked.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(asked.load(), 2);
  loop.stop();
}

TEST_F(MaintenanceBackfill, LoopPacesHalfASecondWhileThereIsWork) {
  for (int i = 0; i < 60; ++i) insert(item(SourceType::Document, "d" + std::to_string(i), "text " + std::to_string(i)));
  as_older_vault();
  exec("UPDATE sync_state SET value = 'done' WHERE key IN ('bitvec_backfill_cursor', 'floatside_backfill_cursor')");
  base::ManualClock clock;
  std::atomic<int> asked{0};
  base::OwnedTask loop("backfill-test", [&](std::stop_token stop) {
    maintenance_backfill_loop(
        [&] {
          ++asked;
          return storage_;
        },
        clock, stop);
  });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(number("SELECT count(*) FROM content_items_fts_trigram"), 50);
  clock.advance(std::chrono::milliseconds(500));  // the second batch: the last 10
  for (int i = 0; i < 1000 && asked.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(number("SELECT count(*) FROM content_items_fts_trigram"), 60);
  clock.advance(std::chrono::milliseconds(500));  // the third finds nothing and latches
  for (int i = 0; i < 1000 && asked.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(cursor("trigram_backfill_cursor"), "done");
  clock.advance(std::chrono::milliseconds(500));  // now the wait is 600 s
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(asked.load(), 3);
  loop.stop();
}

TEST_F(MaintenanceBackfill, ChannelBackfillFlagIsTrueOnlyForTheExactText) {
  EXPECT_FALSE(sync_backfill_complete(storage_));  // no row
  for (const auto& [value, complete] : std::vector<std::pair<std::string, bool>>{
           {"true", true}, {"TRUE", false}, {" true", false}, {"1", false}, {"true ", false}}) {
    exec("INSERT OR REPLACE INTO sync_state(key, value) VALUES ('backfill_complete', '" + value + "')");
    EXPECT_EQ(sync_backfill_complete(storage_), complete) << value;
  }
  exec("DROP TABLE sync_state");
  EXPECT_FALSE(sync_backfill_complete(storage_));  // a failed read
}

}  // namespace
}  // namespace vantlecor::storage

namespace vantlecor::storage {
namespace {

// A vault written at schema version 28, before the scoped trigram index and both vector
// copies existed, then migrated forward: the loop fills all three, and search then takes the
// prefilter path.
TEST_F(MaintenanceBackfill, AnOlderVaultMigratedForwardIsFilledByTheLoop) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path("older.db").string().c_str(), &db), SQLITE_OK);
  Connection writer(db);
  ASSERT_TRUE(writer.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF;"));
  ASSERT_TRUE(run_schema_steps(writer, 28));
  ASSERT_EQ(must(schema_version(writer)), 28u);
  ASSERT_TRUE(writer.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70) "
      "INSERT INTO content_items (id, source_type, source_id, timestamp, text_content, source_metadata, "
      "hash_for_dedup) SELECT printf('item-%03d', i), CASE WHEN i > 60 THEN 'ScreenCapture' ELSE 'Document' END, "
      "i, '2026-03-01T00:00:00+00:00', 'text ' || i, '{}', i FROM n"));
  for (int i = 1; i <= 60; ++i) {
    const std::string blob = float_blob(vector384(i));
    auto vec = must(Statement::prepare(writer, "INSERT INTO content_embeddings (rowid, embedding) VALUES (?1, ?2)"));
    ASSERT_TRUE(vec.bind(1, std::int64_t{i}).bind_blob(2, blob.data(), blob.size()).step());
    auto chunk = must(Statement::prepare(writer,
                                         "INSERT INTO content_embedding_chunks (content_item_id, chunk_index, "
                                         "chunk_text, embedding_rowid, model_version) VALUES (?1, 0, 'c', ?2, 'm')"));
    ASSERT_TRUE(chunk.bind(1, fmt::format("item-{:03d}", i)).bind(2, std::int64_t{i}).step());
  }
  ASSERT_TRUE(storage_migrate(writer));
  auto older = std::make_shared<Storage>(std::move(writer));
  {
    auto conn = older->writer.lock();
    ASSERT_EQ(must(query_int64(*conn, "SELECT COUNT(*) FROM content_items_fts_trigram")).value_or(-1), 0);
  }

  vantlecor::test::LogCapture logs;
  base::ManualClock clock;
  base::OwnedTask loop("backfill-test",
                       [&](std::stop_token stop) { maintenance_backfill_loop([&] { return older; }, clock, stop); });
  const std::vector<std::string> completions{"trigram backfill complete",
                                             "bit-vector backfill complete \xE2\x80\x94 hamming prefilter enabled",
                                             "float side-table backfill complete \xE2\x80\x94 batched rescore enabled"};
  for (int pass = 0; pass < 20; ++pass) {
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    bool all = true;
    for (const auto& line : completions) all = all && logs.count(line) == 1;
    if (all) break;
    clock.advance(std::chrono::milliseconds(500));
  }
  loop.stop();
  for (const auto& line : completions) EXPECT_EQ(logs.count(line), 1) << line;
  {
    auto conn = older->writer.lock();
    const auto count = [&](const char* sql) { return must(query_int64(*conn, sql)).value_or(-1); };
    EXPECT_EQ(count("SELECT COUNT(*) FROM content_items_fts_trigram"), 60);  // captures are never indexed
    EXPECT_EQ(count("SELECT COUNT(*) FROM content_embeddings_bits"), 60);
    EXPECT_EQ(count("SELECT COUNT(*) FROM content_embeddings_float"), 60);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_state WHERE key LIKE '%backfill_cursor' AND value = 'done'"), 3);
  }
  const auto hits = must(vector_search(*older, vector384(7), 3, nullptr));
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0].content_item_id, "item-007");
  EXPECT_TRUE(older->bitvec_backfill_done);  // the Hamming prefilter path
  EXPECT_TRUE(older->floatside_backfill_done);
}

}  // namespace
}  // namespace vantlecor::storage
