// Nearest-chunk search: the candidate budgets, the exact rescoring distance, both search paths
// against an exact scan, the filter rules, the failures of each statement, and the same answers
// when the rescore gather is split over the readers of a vault file.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "search_fixture.h"
#include "storage/hamming_prefilter.h"
#include "storage/schema.h"
#include "storage/vector_search.h"
#include "storage_test_support.h"

namespace vantlecor::storage {
namespace {

using test::Item;
using test::must;
using test::SearchVault;
using test::unit_vector;
using test::VectorRows;

std::string blob_of(const std::vector<float>& v) { return float_blob(v); }

TEST(VectorSearch, CandidateBudgetAndPrefilterLimit) {
  SearchFilter only_similarity;
  only_similarity.min_similarity = 0.5f;
  SearchFilter by_type;
  by_type.source_types = std::vector<std::string>{"Document"};
  SearchFilter empty_types;
  empty_types.source_types = std::vector<std::string>{};
  SearchFilter by_time;
  by_time.max_timestamp = "2026";
  struct Case {
    std::uint32_t k;
    const SearchFilter* filter;
    std::uint32_t budget, prefilter;
  };
  const Case cases[] = {
      {10, nullptr, 30, 512},
      {10, &only_similarity, 30, 512},
      {10, &by_type, 80, 512},
      {10, &empty_types, 30, 512},
      {10, &by_time, 80, 512},
      {100, nullptr, 300, 1200},
      {2000, &by_type, 16000, 4096},
      {0, nullptr, 0, 512},
      {std::numeric_limits<std::uint32_t>::max(), &by_type, std::numeric_limits<std::uint32_t>::max(), 4096},
      {1431655766, nullptr, std::numeric_limits<std::uint32_t>::max(), 4096},
  };
  for (const Case& c : cases) {
    const std::uint32_t budget = vector_candidate_budget(c.k, c.filter);
    EXPECT_EQ(budget, c.budget) << "k=" << c.k;
    EXPECT_EQ(vector_prefilter_limit(budget), c.prefilter) << "k=" << c.k;
  }
}

TEST(VectorSearch, RescoreDistance) {
  const std::vector<float> q{1.0f, 0.0f, 0.0f};
  EXPECT_FLOAT_EQ(rescore_distance(q, blob_of({1.0f, 0.0f, 0.0f})), 0.0f);
  EXPECT_FLOAT_EQ(rescore_distance(q, blob_of({0.0f, 1.0f, 0.0f})), 1.0f);
  EXPECT_FLOAT_EQ(rescore_distance(q, blob_of({-2.0f, 0.0f, 0.0f})), 2.0f);
  EXPECT_FLOAT_EQ(rescore_distance(std::vector<float>{0, 0, 0}, blob_of({1.0f, 2.0f, 3.0f})), 1.0f);
  // Only the common length counts; trailing bytes of the blob are ignored.
  EXPECT_FLOAT_EQ(rescore_distance(q, blob_of({1.0f, 5.0f}) + "xy"), 1.0f - 1.0f / std::sqrt(26.0f));
}

// 200 items of two kinds with two chunks each; row ids 1..400.
class SeededVault : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(42);
    for (int i = 0; i < 200; ++i) {
      Item item{.id = "item-" + std::to_string(i), .source_type = i % 2 == 0 ? "Document" : "ScreenCapture"};
      item.timestamp = "2026-01-" + std::string(i % 3 == 0 ? "10" : "20") + "T00:00:00Z";
      vault.add_item(item);
      for (std::uint32_t c = 0; c < 2; ++c) {
        vectors.push_back(unit_vector(rng));
        vault.add_chunk(static_cast<std::int64_t>(vectors.size()), item.id, c, vectors.back());
      }
    }
  }

  // Row ids of the `n` nearest stored vectors by exact cosine, nearest first.
  std::vector<std::int64_t> exact_top(const std::vector<float>& q, std::size_t n) const {
    std::vector<std::pair<float, std::int64_t>> all;
    for (std::size_t i = 0; i < vectors.size(); ++i) {
      all.emplace_back(rescore_distance(q, blob_of(vectors[i])), static_cast<std::int64_t>(i + 1));
    }
    std::ranges::stable_sort(all);
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(all[i].second);
    return out;
  }

  std::vector<float> near(std::size_t rowid, std::uint32_t seed) const {
    std::mt19937 rng(seed);
    std::vector<float> q = vectors[rowid - 1];
    const auto noise = unit_vector(rng);
    for (std::size_t i = 0; i < q.size(); ++i) q[i] += 0.6f * noise[i];
    return q;
  }

  std::string chunk_text_of(std::int64_t rowid) const {
    return "item-" + std::to_string((rowid - 1) / 2) + "#" + std::to_string((rowid - 1) % 2);
  }

  SearchVault vault;
  std::vector<std::vector<float>> vectors;
};

TEST_F(SeededVault, EveryPathReturnsTheExactTopHits) {
  struct Path {
    const char* bits_cursor;
    const char* float_cursor;
  };
  for (const Path& path : {Path{"17", "0"}, Path{"done", "3"}, Path{"done", "done"}}) {
    SCOPED_TRACE(std::string(path.bits_cursor) + "/" + path.float_cursor);
    vault.set_state("bitvec_backfill_cursor", path.bits_cursor);
    vault.set_state("floatside_backfill_cursor", path.float_cursor);
    for (std::uint32_t seed : {1u, 2u, 3u}) {
      const auto q = near(seed * 37, seed);
      auto hits = must(vector_search(vault.storage, q, 10, nullptr));
      const auto expected = exact_top(q, 10);
      ASSERT_EQ(hits.size(), 10u);
      for (std::size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].chunk_text, chunk_text_of(expected[i])) << i;
        EXPECT_NEAR(hits[i].similarity, 1.0f - rescore_distance(q, blob_of(vectors[expected[i] - 1])), 1e-5);
      }
      EXPECT_EQ(hits[0].content_item_id, "item-" + std::to_string((seed * 37 - 1) / 2));
      EXPECT_EQ(hits[0].source_id, "src");
      EXPECT_EQ(hits[0].app_name, "");
      EXPECT_EQ(hits[0].title, "");
      EXPECT_FALSE(hits[0].content_time.has_value());
    }
    vault.storage.bitvec_backfill_done = false;  // the flags live on the handle; start afresh
    vault.storage.floatside_backfill_done = false;
  }
}

TEST_F(SeededVault, HammingPrefilterRanksLikeTheVectorTable) {
  vault.exec("DELETE FROM content_embeddings_bits WHERE rowid % 7 = 0;");
  auto conn = vault.storage.writer.lock();
  for (std::uint32_t seed : {11u, 12u}) {
    const std::string bits = quantize_to_bits(near(seed * 5, seed));
    auto ours = hamming_nearest(*conn, bits, 60);
    ASSERT_TRUE(ours.has_value());
    ASSERT_EQ(ours->size(), 60u);
    auto stmt = must(Statement::prepare(*conn,
                                        "SELECT distance FROM content_embeddings_bits WHERE embedding MATCH "
                                        "vec_bit(?1) AND k = 60 ORDER BY distance"));
    stmt.bind_blob(1, bits.data(), bits.size());
    for (std::int64_t rowid : *ours) {
      ASSERT_TRUE(must(stmt.step()));
      EXPECT_NE(rowid % 7, 0);
      const std::string theirs = quantize_to_bits(vectors[rowid - 1]);
      int distance = 0;
      for (std::size_t i = 0; i < bits.size(); ++i)
        distance += std::popcount(static_cast<unsigned char>(bits[i] ^ theirs[i]));
      EXPECT_EQ(distance, static_cast<int>(stmt.column_double(0)));
    }
  }
  EXPECT_EQ(hamming_nearest(*conn, quantize_to_bits(vectors[0]), 4096).value_or(std::vector<std::int64_t>{}).size(),
            343u);
}

TEST_F(SeededVault, BackfillCursorsChooseThePathAndStickOnceDone) {
  const auto q = near(5, 9);
  must(vector_search(vault.storage, q, 3, nullptr));  // cursors missing: plain path
  EXPECT_FALSE(vault.storage.bitvec_backfill_done);
  vault.set_state("bitvec_backfill_cursor", "120");
  must(vector_search(vault.storage, q, 3, nullptr));
  EXPECT_FALSE(vault.storage.bitvec_backfill_done);
  vault.set_state("bitvec_backfill_cursor", "done");
  must(vector_search(vault.storage, q, 3, nullptr));
  EXPECT_TRUE(vault.storage.bitvec_backfill_done);
  EXPECT_FALSE(vault.storage.floatside_backfill_done);
  vault.set_state("floatside_backfill_cursor", "done");
  must(vector_search(vault.storage, q, 3, nullptr));
  EXPECT_TRUE(vault.storage.floatside_backfill_done);
  // Once seen, the flags are not re-read: the prefilter path stays even if the key changes.
  vault.exec("DELETE FROM sync_state WHERE key = 'bitvec_backfill_cursor'; DROP TABLE content_embeddings_float;");
  auto hits = vector_search(vault.storage, q, 3, nullptr);
  ASSERT_FALSE(hits.has_value());
  EXPECT_EQ(hits.error().message, "failed to prepare batched rescore gather");
}

TEST_F(SeededVault, ZeroHitsWantedGivesAnEmptyListOnBothPaths) {
  const auto q = near(1, 1);
  EXPECT_TRUE(must(vector_search(vault.storage, q, 0, nullptr)).empty());
  vault.set_state("bitvec_backfill_cursor", "done");
  EXPECT_TRUE(must(vector_search(vault.storage, q, 0, nullptr)).empty());
}

TEST_F(SeededVault, AnAllZeroQueryIsSimilarToNothingOnEveryPath) {
  const std::vector<float> zero(vectors[0].size(), 0.0f);
  for (const char* bits_cursor : {"17", "done"}) {
    vault.set_state("bitvec_backfill_cursor", bits_cursor);
    auto hits = must(vector_search(vault.storage, zero, 5, nullptr));
    ASSERT_EQ(hits.size(), 5u) << bits_cursor;
    for (const auto& hit : hits) EXPECT_FLOAT_EQ(hit.similarity, 0.0f) << bits_cursor;
  }
}

TEST_F(SeededVault, PlainPathClampsTheBudgetToTheVectorTableLimit) {
  SearchFilter by_type;
  by_type.source_types = std::vector<std::string>{"Document"};
  auto hits = must(vector_search(vault.storage, near(2, 2), 3000, &by_type));  // budget 24000
  EXPECT_EQ(hits.size(), 200u);                                                // every Document chunk
}

TEST_F(SeededVault, FiltersKeepTypesTimesAndDocuments) {
  SearchFilter types_quote;
  types_quote.source_types = std::vector<std::string>{"ScreenCapture", "O'Brien"};
  SearchFilter after_the_tenth;  // items dated the 10th drop out unless they are documents
  after_the_tenth.min_timestamp = "2026-01-15T00:00:00Z";
  for (const char* cursor : {"0", "done"}) {
    SCOPED_TRACE(cursor);
    vault.set_state("bitvec_backfill_cursor", cursor);
    auto hits = must(vector_search(vault.storage, near(4, 4), 400, &types_quote));
    EXPECT_EQ(hits.size(), 200u);
    for (const auto& h : hits) EXPECT_EQ(h.source_type, "ScreenCapture");
    hits = must(vector_search(vault.storage, near(4, 4), 400, &after_the_tenth));
    for (const auto& h : hits) {
      EXPECT_TRUE(h.source_type == "Document" || h.timestamp >= "2026-01-15") << h.content_item_id;
    }
    // 200 documents + the captures not dated the 10th (item i odd, i % 3 != 0).
    EXPECT_EQ(hits.size(), 200u + 2 * 67);
  }
}

TEST(VectorSearchRows, ContentTimeDecidesTheTimeTestAndGapsAreSkipped) {
  SearchVault vault;
  std::mt19937 rng(3);
  const auto v = unit_vector(rng);
  vault.add_item({.id = "old-capture",
                  .source_type = "ScreenCapture",
                  .timestamp = "2025-01-01T00:00:00Z",
                  .title = "T",
                  .app_name = "App"});
  vault.add_chunk(1, "old-capture", 4, v, "2026-03-01T00:00:00Z");
  vault.add_chunk(2, "old-capture", 5, v);                                            // item time: outside
  vault.add_chunk(3, "old-capture", 6, v, std::nullopt, VectorRows{.chunk = false});  // no chunk row
  vault.add_chunk(4, "old-capture", 7, v, std::nullopt, VectorRows{.float_side = false});
  SearchFilter in_march;
  in_march.min_timestamp = "2026-03-01T00:00:00Z";
  in_march.max_timestamp = "2026-03-31T00:00:00Z";
  for (const char* cursor : {"0", "done"}) {
    SCOPED_TRACE(cursor);
    vault.set_state("bitvec_backfill_cursor", cursor);
    vault.set_state("floatside_backfill_cursor", cursor);
    auto hits = must(vector_search(vault.storage, v, 10, &in_march));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].chunk_index, 4u);
    EXPECT_EQ(hits[0].content_time, "2026-03-01T00:00:00Z");
    EXPECT_EQ(hits[0].title, "T");
    EXPECT_EQ(hits[0].app_name, "App");
    EXPECT_NEAR(hits[0].similarity, 1.0f, 1e-6);
    hits = must(vector_search(vault.storage, v, 10, nullptr));
    std::vector<std::uint32_t> indexes;
    for (const auto& h : hits) indexes.push_back(h.chunk_index);
    std::ranges::sort(indexes);
    // Chunk 6 has no chunk row; chunk 7 has no side row, which only the side-table path misses.
    EXPECT_EQ(indexes,
              (cursor == std::string("0") ? std::vector<std::uint32_t>{4, 5, 7} : std::vector<std::uint32_t>{4, 5}));
  }
}

TEST(VectorSearchRows, EqualDistancesKeepTheGatherOrder) {
  SearchVault vault;
  std::mt19937 rng(6);
  const auto v = unit_vector(rng);
  vault.add_item({.id = "a"});
  for (std::int64_t rowid : {9, 4, 7}) vault.add_chunk(rowid, "a", static_cast<std::uint32_t>(rowid), v);
  vault.set_state("bitvec_backfill_cursor", "done");
  vault.set_state("floatside_backfill_cursor", "done");
  std::vector<std::uint32_t> order;
  for (const auto& h : must(vector_search(vault.storage, v, 3, nullptr))) order.push_back(h.chunk_index);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{4, 7, 9}));  // the side table answers by row id
}

TEST(VectorSearchRows, ZeroQueryScoresEveryRescoredHitZero) {
  SearchVault vault;
  std::mt19937 rng(5);
  vault.add_item({.id = "a"});
  vault.add_chunk(1, "a", 0, unit_vector(rng));
  vault.add_chunk(2, "a", 1, unit_vector(rng));
  vault.set_state("bitvec_backfill_cursor", "done");
  auto hits = must(vector_search(vault.storage, std::vector<float>(384, 0.0f), 5, nullptr));
  ASSERT_EQ(hits.size(), 2u);
  for (const auto& h : hits) EXPECT_EQ(h.similarity, 0.0f);
}

TEST(VectorSearchRows, StatementFailuresCarryTheirTexts) {
  struct Case {
    const char* cursors;  // bits/float
    const char* sabotage;
    const char* message;
  };
  const Case cases[] = {
      {"0/0", "DROP TABLE content_embeddings;", "failed to prepare vector search query"},
      {"done/0", "DROP TABLE content_embeddings_bits;", "failed to prepare bit-vector prefilter query"},
      {"done/done", "UPDATE content_embeddings_float SET embedding = 'text';",
       "failed to collect batched rescore rows"},
      {"done/0", "DROP TABLE content_embeddings;", "failed to prepare rescore fetch"},
      {"0/0", "UPDATE content_embedding_chunks SET chunk_index = -1;", "failed to collect vector hydration rows"},
      {"0/0", "UPDATE content_embedding_chunks SET chunk_index = 4294967296;",
       "failed to collect vector hydration rows"},
      {"0/0", "DROP TABLE content_embedding_chunks;", "failed to prepare vector hydration query"},
  };
  std::mt19937 rng(8);
  const auto v = unit_vector(rng);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SearchVault vault;
    vault.add_item({.id = "a"});
    vault.add_chunk(1, "a", 0, v);
    const std::string cursors = c.cursors;
    vault.set_state("bitvec_backfill_cursor", cursors.substr(0, cursors.find('/')));
    vault.set_state("floatside_backfill_cursor", cursors.substr(cursors.find('/') + 1));
    vault.exec(c.sabotage);
    auto hits = vector_search(vault.storage, v, 3, nullptr);
    ASSERT_FALSE(hits.has_value());
    EXPECT_EQ(hits.error().message, c.message);
    EXPECT_NE(hits.error().cause, nullptr);
  }
  SearchVault vault;
  vault.add_item({.id = "a", .source_type = "Document"});
  vault.add_chunk(1, "a", 0, v);
  vault.set_state("bitvec_backfill_cursor", "done");
  vault.exec("DROP TABLE content_items;");
  SearchFilter by_type;
  by_type.source_types = std::vector<std::string>{"Document"};
  auto hits = vector_search(vault.storage, v, 3, &by_type);
  ASSERT_FALSE(hits.has_value());
  EXPECT_EQ(hits.error().message, "failed to prepare source-type narrowing query");
}

// A vault file whose rescore gathers are large enough to be split over its readers. Some
// vectors are repeated, so equal distances must keep the gather's row id order.
class PooledVectorVault : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Connection writer = must(storage_open_encrypted(path("vault.db"), test::test_key(8)));
    ASSERT_TRUE(storage_migrate(writer));
    ASSERT_TRUE(writer.exec("BEGIN"));
    test::insert_item_row(writer, {.id = "a", .source_type = "Document"});
    test::insert_item_row(writer, {.id = "b", .source_type = "EmailArchive"});
    std::mt19937 rng(21);
    auto vec = must(Statement::prepare(writer, "INSERT INTO content_embeddings (rowid, embedding) VALUES (?1, ?2)"));
    auto bits = must(
        Statement::prepare(writer, "INSERT INTO content_embeddings_bits (rowid, embedding) VALUES (?1, vec_bit(?2))"));
    auto side =
        must(Statement::prepare(writer, "INSERT INTO content_embeddings_float (rowid, embedding) VALUES (?1, ?2)"));
    auto chunk = must(Statement::prepare(writer,
                                         "INSERT INTO content_embedding_chunks (content_item_id, chunk_index, "
                                         "chunk_text, embedding_rowid, model_version) VALUES (?1, ?2, ?3, ?4, 'm')"));
    std::vector<float> v;
    for (std::int64_t rowid = 1; rowid <= 1200; ++rowid) {
      if (rowid % 5 != 0) v = unit_vector(rng);  // every fifth repeats the one before
      vectors.push_back(v);
      const std::string blob = float_blob(v), b = quantize_to_bits(v);
      for (Statement* s : {&vec, &side}) {
        s->bind(1, rowid).bind_blob(2, blob.data(), blob.size());
        ASSERT_FALSE(must(s->step()));
        ASSERT_TRUE(s->reset());
      }
      bits.bind(1, rowid).bind_blob(2, b.data(), b.size());
      ASSERT_FALSE(must(bits.step()));
      ASSERT_TRUE(bits.reset());
      chunk.bind(1, rowid % 2 ? "a" : "b").bind(2, rowid).bind(3, "chunk " + std::to_string(rowid)).bind(4, rowid);
      ASSERT_FALSE(must(chunk.step()));
      ASSERT_TRUE(chunk.reset());
    }
    ASSERT_TRUE(
        writer.exec("INSERT OR REPLACE INTO sync_state (key, value) VALUES ('bitvec_backfill_cursor', "
                    "'done'), ('floatside_backfill_cursor', 'done'); COMMIT"));
    pooled.emplace(std::move(writer), storage_open_read_pool(path("vault.db"), test::test_key(8)));
    alone.emplace(must(storage_open_encrypted(path("vault.db"), test::test_key(8))));
  }

  std::vector<std::vector<float>> vectors;  // index = row id - 1
  std::optional<Storage> pooled;            // twelve readers
  std::optional<Storage> alone;             // no readers: one gather on the writer
};

TEST_F(PooledVectorVault, ASplitGatherAnswersAsOneGather) {
  ASSERT_EQ(pooled->readers.size(), kMaxReaders);
  SearchFilter email;
  email.source_types = std::vector<std::string>{"EmailArchive"};
  struct Case {
    const char* what;
    std::size_t held;  // readers held elsewhere during the search
  };
  for (const Case& c : {Case{"every reader free", 0}, Case{"two readers free", kMaxReaders - 2},
                        Case{"one reader free: no split", kMaxReaders - 1}}) {
    SCOPED_TRACE(c.what);
    std::vector<ConnGuard> held;
    for (std::size_t i = 0; i < c.held; ++i) held.push_back(pooled->readers[i]->lock());
    for (std::int64_t near_row : {5, 335, 1200}) {
      SCOPED_TRACE(near_row);
      const auto& q = vectors[static_cast<std::size_t>(near_row - 1)];
      for (std::uint32_t k : {10u, 100u}) {
        const auto expected = must(vector_search(*alone, q, k, nullptr));
        ASSERT_EQ(expected.size(), k);
        EXPECT_EQ(expected[1].similarity, expected[0].similarity);  // the repeated vector ties
        EXPECT_EQ(must(vector_search(*pooled, q, k, nullptr)), expected);
      }
      EXPECT_EQ(must(vector_search(*pooled, q, 10, &email)), must(vector_search(*alone, q, 10, &email)));
    }
  }
}

}  // namespace
}  // namespace vantlecor::storage
