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
