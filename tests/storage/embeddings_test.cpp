#include <cmath>
#include <limits>

#include "base/hash.h"
#include "base/time.h"
#include "content_test_support.h"
#include "support/log_capture.h"

namespace vantlecor::storage {
namespace {

using test::must;
using EmbeddingsTest = test::VaultTest;

TEST(EmbeddingBlobs, BitsAreSetOnlyForValuesAboveZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> values = {0.5f, -0.1f, 0.0f, 2.0f, nan, -0.0f, 0.000000001f, -3.0f, 0.2f};
  EXPECT_EQ(quantize_to_bits(values), std::string("\x49\x01", 2));
  EXPECT_EQ(quantize_to_bits({}), "");
  const std::vector<float> v384(384, 1.0f);
  EXPECT_EQ(quantize_to_bits(v384), std::string(48, '\xff'));
  EXPECT_EQ(float_blob(v384).size(), 1536u);
  EXPECT_EQ(float_blob(std::vector<float>{1.0f, -2.5f}), std::string("\x00\x00\x80\x3f\x00\x00\x20\xc0", 8));
}

TEST_F(EmbeddingsTest, StoresFourRowsPerChunkUnderOneRowId) {
  const std::string id = insert(item(SourceType::Document, "doc", "text"));
  auto batch = chunks({0, 1});
  batch[1].content_time = "2025-06-01T10:00:00+00:00";
  ASSERT_EQ(must(store_item_embeddings(*storage_, id, batch)), 2u);
  EXPECT_EQ(embedding_rows(id), (EmbeddingRows{2, 2, 2, 2}));
  EXPECT_EQ(
      texts("SELECT chunk_index || '|' || chunk_text || '|' || model_version || '|' || IFNULL(content_time, 'NULL') "
            "FROM content_embedding_chunks ORDER BY chunk_index"),
      (std::vector<std::string>{"0|chunk 0|snowflake-arctic-embed-s@384+title|NULL",
                                "1|chunk 1|snowflake-arctic-embed-s@384+title|2025-06-01T10:00:00+00:00"}));
  const std::string rowid = texts("SELECT embedding_rowid FROM content_embedding_chunks WHERE chunk_index = 1")[0];
  EXPECT_EQ(texts("SELECT lower(hex(embedding)) FROM content_embeddings_float WHERE rowid = " + rowid)[0],
            base::hex_encode(float_blob(batch[1].embedding)));
  EXPECT_EQ(texts("SELECT lower(hex(embedding)) FROM content_embeddings_bits WHERE rowid = " + rowid)[0],
            base::hex_encode(quantize_to_bits(batch[1].embedding)));
  // The stored vector is the one given: its nearest neighbour by cosine distance is itself.
  auto guard = storage_->readers[0]->lock();
  auto knn = must(
      Statement::prepare(*guard, "SELECT rowid, distance FROM content_embeddings WHERE embedding MATCH ?1 AND k = 1"));
  const std::string query = float_blob(batch[1].embedding);
  knn.bind_blob(1, query.data(), query.size());
  ASSERT_TRUE(must(knn.step()));
  EXPECT_EQ(std::to_string(knn.column_int64(0)), rowid);
  EXPECT_NEAR(knn.column_double(1), 0.0, 1e-5);
}

TEST_F(EmbeddingsTest, RepeatedBatchFillsOnlyTheGaps) {
  const std::string id = insert(item(SourceType::Document, "doc", "text"));
  ASSERT_EQ(must(store_item_embeddings(*storage_, id, chunks({1}))), 1u);
  EXPECT_EQ(must(store_item_embeddings(*storage_, id, chunks({0, 1, 2}))), 3u);
  EXPECT_EQ(embedding_rows(id), (EmbeddingRows{3, 3, 3, 3}));
  EXPECT_EQ(vector_rows(), 9);
}

TEST_F(EmbeddingsTest, AChunkOfTheWrongLengthIsSkippedWithoutLeftovers) {
  const std::string id = insert(item(SourceType::Document, "doc", "text"));
  auto batch = chunks({0, 1, 2});
  batch[1].embedding.resize(383);
  vantlecor::test::LogCapture logs;
  EXPECT_EQ(must(store_item_embeddings(*storage_, id, batch)), 2u);
  EXPECT_EQ(texts("SELECT chunk_index FROM content_embedding_chunks ORDER BY chunk_index"),
            (std::vector<std::string>{"0", "2"}));
  EXPECT_EQ(vector_rows(), 6);
  auto event = logs.find("failed to insert embedding vector — skipping chunk");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->level, log::Level::Error);
  EXPECT_EQ(event->target, kStorageTarget);
  EXPECT_EQ(event->fields.at("content_item_id"), id);
  EXPECT_EQ(event->fields.at("chunk_index"), "1");
  EXPECT_FALSE(event->fields.at("error").empty());
}

TEST_F(EmbeddingsTest, AChunkThatFailsLateLeavesNoneOfItsRows) {
  struct Case {
    const char* table;
    const char* message;
  };
  const Case cases[] = {
      {"content_embeddings_float", "failed to insert float side-table row — skipping chunk"},
      {"content_embedding_chunks", "failed to insert embedding chunk metadata — dropping its vector"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    exec(
        "DELETE FROM content_items; DELETE FROM content_embedding_chunks; DELETE FROM content_embeddings; "
        "DELETE FROM content_embeddings_bits; DELETE FROM content_embeddings_float;");
    const std::string id = insert(item(SourceType::Document, "doc", "text"));
    // The second row written to the table is refused.
    exec(std::string("CREATE TEMP TRIGGER refuse_second BEFORE INSERT ON main.") + c.table +
         " WHEN (SELECT COUNT(*) FROM main." + c.table + ") = 1 BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    vantlecor::test::LogCapture logs;
    EXPECT_EQ(must(store_item_embeddings(*storage_, id, chunks({0, 1, 2}))), 1u);
    EXPECT_EQ(logs.count(c.message), 2);
    EXPECT_EQ(embedding_rows(id), (EmbeddingRows{1, 1, 1, 1}));
    EXPECT_EQ(vector_rows(), 3);
    exec("DROP TRIGGER refuse_second");
  }
}

TEST_F(EmbeddingsTest, PreparationFailuresNameTheirStatementAndWriteNothing) {
  const std::string id = insert(item(SourceType::Document, "doc", "text"));
  ASSERT_EQ(must(store_item_embeddings(*storage_, id, chunks({0}))), 1u);
  exec("DROP TABLE content_embeddings_float");
  auto stored = store_item_embeddings(*storage_, id, chunks({1}));
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message, "prepare float side-table insert");
  auto guard = storage_->writer.lock();
  EXPECT_EQ(must(query_int64(*guard, "SELECT COUNT(*) FROM content_embeddings")), 1);
  const std::string ids[] = {id};
  auto deleted = delete_item_embeddings(*guard, ids, false);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message, "prepare cascade float side-table delete");
  EXPECT_EQ(must(query_int64(*guard, "SELECT COUNT(*) FROM content_embedding_chunks")), 1);
}

TEST_F(EmbeddingsTest, WithoutTheVectorExtensionNothingIsWritten) {
  const std::string id = insert(item(SourceType::Document, "doc", "text"));
  EXPECT_EQ(must(store_item_embeddings(*storage_, id, {}, false)), 0u);
  auto r = store_item_embeddings(*storage_, id, chunks({0}), false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "sqlite-vec not available — embedding storage disabled");
  EXPECT_EQ(embedding_rows(id), (EmbeddingRows{0, 0, 0, 0}));
  EXPECT_EQ(vector_rows(), 0);
}

TEST_F(EmbeddingsTest, DeleteRemovesChunksVectorsAndOptionallyChannelIndexRows) {
  const std::string a = insert(item(SourceType::ChannelSlack, "c", "one"));
  const std::string b = insert(item(SourceType::ChannelSlack, "c", "two"));
  const std::string other = insert(item(SourceType::ChannelSlack, "c", "three"));
  for (const auto& id : {a, b, other}) ASSERT_EQ(must(store_item_embeddings(*storage_, id, chunks({0, 1, 2}))), 3u);
  exec("INSERT INTO channel_messages_index (content_item_id, server_id, channel_type, received_at) VALUES ('" + a +
       "', 's-a', 'slack', 'x'), ('" + b + "', 's-b', 'slack', 'x'), ('" + other + "', 's-o', 'slack', 'x')");

  {
    auto guard = storage_->writer.lock();
    const std::string ids[] = {a};
    ASSERT_TRUE(delete_item_embeddings(*guard, ids, false));
  }
  EXPECT_EQ(embedding_rows(a), (EmbeddingRows{0, 0, 0, 0}));
  EXPECT_EQ(vector_rows(), 18);
  EXPECT_EQ(number("SELECT COUNT(*) FROM channel_messages_index"), 3);
  {
    auto guard = storage_->writer.lock();
    const std::string ids[] = {b, "no-such-item"};
    ASSERT_TRUE(delete_item_embeddings(*guard, ids, true));
  }
  EXPECT_EQ(embedding_rows(b), (EmbeddingRows{0, 0, 0, 0}));
  EXPECT_EQ(vector_rows(), 9);
  EXPECT_EQ(texts("SELECT server_id FROM channel_messages_index ORDER BY server_id"),
            (std::vector<std::string>{"s-a", "s-o"}));
  EXPECT_EQ(embedding_rows(other), (EmbeddingRows{3, 3, 3, 3}));
}

TEST_F(EmbeddingsTest, DeleteWithoutTheVectorExtensionLeavesTheVectorTables) {
  const std::string id = insert(item(SourceType::Document, "doc", "text"));
  ASSERT_EQ(must(store_item_embeddings(*storage_, id, chunks({0, 1}))), 2u);
  auto guard = storage_->writer.lock();
  const std::string ids[] = {id};
  ASSERT_TRUE(delete_item_embeddings(*guard, ids, false, false));
  EXPECT_EQ(must(query_int64(*guard, "SELECT COUNT(*) FROM content_embedding_chunks")), 0);
  EXPECT_EQ(must(query_int64(*guard, "SELECT COUNT(*) FROM content_embeddings")), 2);
  EXPECT_EQ(must(query_int64(*guard, "SELECT COUNT(*) FROM content_embeddings_float")), 2);
}

TEST_F(EmbeddingsTest, DeleteReportsTheFirstFailureAfterTryingEveryItem) {
  const std::string a = insert(item(SourceType::Document, "a", "text a"));
  const std::string b = insert(item(SourceType::Document, "b", "text b"));
  for (const auto& id : {a, b}) ASSERT_EQ(must(store_item_embeddings(*storage_, id, chunks({0}))), 1u);
  exec("CREATE TEMP TRIGGER pin_a BEFORE DELETE ON main.content_embedding_chunks WHEN OLD.content_item_id = '" + a +
       "' BEGIN SELECT RAISE(ABORT, 'pinned'); END;");
  auto guard = storage_->writer.lock();
  const std::string ids[] = {a, b};
  auto st = delete_item_embeddings(*guard, ids, false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().chain(), "cascade chunk delete failed: pinned");
  EXPECT_EQ(
      must(query_int64(*guard, "SELECT COUNT(*) FROM content_embedding_chunks WHERE content_item_id = '" + b + "'")), 0)
      << "later items are still deleted";
}

TEST_F(EmbeddingsTest, EmbeddedMarkerAndChunkPresence) {
  const std::string id = insert(item(SourceType::Document, "doc", "text"));
  const std::string unknown = "0190f5a2-7c1e-7a3b-9c4d-5e6f708192a3";
  EXPECT_FALSE(must(is_content_item_embedded(*storage_, unknown)));
  EXPECT_FALSE(must(is_content_item_embedded(*storage_, id)));
  EXPECT_FALSE(must(has_embedding_chunks(storage_, id).get()));

  ASSERT_EQ(must(store_item_embeddings(*storage_, id, chunks({0}))), 1u);
  EXPECT_TRUE(must(has_embedding_chunks(storage_, id).get()));
  EXPECT_FALSE(must(is_content_item_embedded(*storage_, id))) << "storing does not mark";

  base::ManualClock clock(base::parse_rfc3339("2026-03-04T05:06:07.120Z").value());
  ASSERT_TRUE(mark_content_item_embedded(*storage_, id, clock));
  ASSERT_TRUE(mark_content_item_embedded(*storage_, unknown, clock));
  EXPECT_TRUE(must(is_content_item_embedded(*storage_, id)));
  EXPECT_EQ(texts("SELECT last_embedded_at FROM content_items"),
            std::vector<std::string>{"2026-03-04T05:06:07.120+00:00"});
}

}  // namespace
}  // namespace vantlecor::storage
