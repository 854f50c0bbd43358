// Full-text search: the score, pruning a long OR expression to its rarest tokens, the merge of
// both indexes, the filter rules, the trigram fall-back and the word-index failure, and the
// same answers when the two indexes are asked on two readers of a vault file.
#include <algorithm>
#include <map>

#include "search_fixture.h"
#include "storage/content_items.h"
#include "storage/keyword_search.h"
#include "storage/schema.h"
#include "storage_test_support.h"

namespace vantlecor::storage {
namespace {

using test::Item;
using test::must;
using test::SearchVault;
using test::test_key;

std::string join(const std::vector<std::string>& tokens) {
  std::string out;
  for (std::size_t i = 0; i < tokens.size(); ++i) out += (i > 0 ? " OR " : "") + tokens[i];
  return out;
}

std::vector<std::string> ids(const std::vector<ContentChunkHit>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(h.content_item_id);
  return out;
}

TEST(KeywordSearch, ScoreGrowsWithTheRankMagnitude) {
  const std::pair<double, float> cases[] = {{-3.0, 0.75f}, {0.0, 0.0f}, {3.0, 0.75f}, {-1.0, 0.5f}};
  for (auto [rank, score] : cases) EXPECT_FLOAT_EQ(keyword_score(rank), score) << rank;
}

// Twelve tokens qxa..qxl; row j holds token i when j < its count.
class PruneVault : public ::testing::Test {
 protected:
  static constexpr int kCounts[12] = {5, 0, 40, 7, 1, 0, 300, 2, 9, 0, 12, 3};

  void SetUp() override {
    vault.exec("BEGIN");
    for (int j = 0; j < 300; ++j) {
      std::string text = "filler";
      for (int i = 0; i < 12; ++i) {
        if (j < kCounts[i]) text += " " + word(i);
      }
      vault.add_item({.id = "row-" + std::to_string(j), .text = text});
    }
    vault.exec("COMMIT");
  }

  static std::string word(int i) { return std::string("qx") + static_cast<char>('a' + i); }
  static std::string token(int i) { return "\"" + word(i) + "\"*"; }

  std::string prune(const std::string& expression) {
    auto conn = vault.storage.writer.lock();
    return prune_word_expression(*conn, expression);
  }

  SearchVault vault;
};

TEST_F(PruneVault, ShortOrRepeatedExpressionsStayOrLoseTheirRepeats) {
  const std::string eight = join({token(0), token(1), token(0), token(2), token(3), token(4), token(5), token(6)});
  EXPECT_EQ(prune(eight), eight);
  const std::string nine_of_three =
      join({token(6), token(2), token(6), token(0), token(2), token(6), token(0), token(0), token(2)});
  EXPECT_EQ(prune(nine_of_three), join({token(6), token(2), token(0)}));
  EXPECT_EQ(prune(" OR  OR  OR  OR  OR  OR  OR  OR "), "");  // nine empty pieces, one distinct
}

TEST_F(PruneVault, KeepsTheEightRarestMatchingTokens) {
  std::vector<std::string> all;
  for (int i = 0; i < 12; ++i) all.push_back(token(i));
  EXPECT_EQ(prune(join(all)), join({token(4), token(7), token(11), token(0), token(3), token(8), token(10), token(2)}));
}

TEST_F(PruneVault, AFailedCountSortsWithTheUnmatched) {
  // Token 1 matches nothing and the broken token fails to count; both go last in their order.
  const std::string broken = "\"qx";
  const std::string expr =
      join({broken, token(1), token(6), token(2), token(10), token(8), token(3), token(0), token(11)});
  EXPECT_EQ(prune(expr), join({token(11), token(0), token(3), token(8), token(10), token(2), token(6), broken}));
}

class KeywordVault : public ::testing::Test {
 protected:
  void SetUp() override {
    vault.add_item({.id = "doc",
                    .source_type = "Document",
                    .timestamp = "2026-01-05T00:00:00Z",
                    .title = "Quarterly budget",
                    .text = "the budget for the harbour project"});
    vault.add_item({.id = "capture",
                    .source_type = "ScreenCapture",
                    .timestamp = "2026-01-06T00:00:00Z",
                    .text = "budget spreadsheet open in the harbour window",
                    .app_name = "Sheets"});
    vault.add_item({.id = "mail",
                    .source_type = "EmailArchive",
                    .timestamp = "2026-02-01T00:00:00Z",
                    .text = "lunch with the harbourmaster"});
  }

  base::Result<std::vector<ContentChunkHit>> search(const std::string& word, const std::string& trigram,
                                                    std::uint32_t limit = 10, const SearchFilter* filter = nullptr) {
    return keyword_search(vault.storage, word, trigram, limit, filter);
  }

  SearchVault vault;
};

TEST_F(KeywordVault, MergesBothIndexesKeepingTheBetterScore) {
  std::vector<FtsHit> word_hits, trigram_hits;
  {
    auto conn = vault.storage.writer.lock();
    word_hits = must(fts_table_query(*conn, "content_items_fts", "\"budget\"*", 30, std::nullopt));
    trigram_hits = must(fts_table_query(*conn, "content_items_fts_trigram", "\"harbour\"", 30, std::nullopt));
  }
  EXPECT_EQ(word_hits.size(), 2u);
  ASSERT_EQ(trigram_hits.size(), 2u);  // the capture is not in the trigram index; "harbourmaster" is
  EXPECT_EQ(word_hits[0].id, "doc");   // its title matches too, and titles weigh three times
  EXPECT_EQ(word_hits[0].title, "Quarterly budget");

  auto hits = must(search("\"budget\"*", "\"harbour\""));
  ASSERT_EQ(hits.size(), 3u);
  std::map<std::string, ContentChunkHit> by_id;
  for (const auto& h : hits) by_id[h.content_item_id] = h;
  auto score_of = [](const std::vector<FtsHit>& list, const std::string& id) {
    for (const auto& h : list) {
      if (h.id == id) return keyword_score(h.rank);
    }
    return 0.0f;
  };
  EXPECT_EQ(by_id["doc"].similarity, std::max(score_of(word_hits, "doc"), score_of(trigram_hits, "doc")));
  EXPECT_EQ(by_id["mail"].similarity, score_of(trigram_hits, "mail"));
  EXPECT_EQ(by_id["capture"].app_name, "Sheets");
  EXPECT_EQ(by_id["capture"].title, "");
  EXPECT_EQ(by_id["doc"].chunk_text, "the budget for the harbour project");
  EXPECT_EQ(by_id["doc"].chunk_index, 0u);
  EXPECT_FALSE(by_id["doc"].content_time.has_value());
  for (std::size_t i = 1; i < hits.size(); ++i) EXPECT_GE(hits[i - 1].similarity, hits[i].similarity);
}

// User text with operators and quotes reaches the index as text, never as FTS syntax.
TEST_F(KeywordVault, QuotedUserTextIsSearchedForAsWritten) {
  vault.add_item({.id = "horse",
                  .source_type = "Document",
                  .timestamp = "2026-01-07T00:00:00Z",
                  .text = "the Horse-drawn \"cart\" OR carriage near the harbour"});
  struct Case {
    const char* user_text;
    const char* quoted;
  };
  const Case cases[] = {{"Horse-drawn", "\"Horse-drawn\""},
                        {"\"cart\"", "\"\"\"cart\"\"\""},
                        {"OR carriage", "\"OR carriage\""},
                        {"title:harbour", "\"title:harbour\""}};
  for (const Case& c : cases) {
    EXPECT_EQ(fts_quote(c.user_text), c.quoted);
    auto conn = vault.storage.writer.lock();
    const auto hits = fts_table_query(*conn, "content_items_fts", fts_quote(c.user_text), 30, std::nullopt);
    ASSERT_TRUE(hits) << c.user_text << ": " << hits.error().chain();
    if (std::string_view(c.user_text) != "title:harbour") {
      ASSERT_EQ(hits->size(), 1u) << c.user_text;
      EXPECT_EQ(hits->front().id, "horse");
    }
  }
  auto conn = vault.storage.writer.lock();
  EXPECT_FALSE(fts_table_query(*conn, "content_items_fts", "Horse-drawn", 30, std::nullopt));  // unquoted: an error
}

TEST_F(KeywordVault, EveryTypeListedRanksLikeNoTypeList) {
  const std::vector<std::string> every_type(kSourceTypeNames.begin(), kSourceTypeNames.end());
  auto conn = vault.storage.writer.lock();
  struct Case {
    const char* table;
    const char* match;
    std::size_t matches;
  };
  for (const auto& [table, match, matches] : {Case{"content_items_fts", "\"budget\"* OR \"harbourmaster\"*", 3},
                                              Case{"content_items_fts_trigram", "\"arbour\"", 2}}) {
    SCOPED_TRACE(table);
    for (std::uint32_t row_limit : {1u, 2u, 30u}) {
      const auto all = must(fts_table_query(*conn, table, match, row_limit, std::nullopt));
      const auto listed = must(fts_table_query(*conn, table, match, row_limit, every_type));
      ASSERT_EQ(all.size(), listed.size());
      ASSERT_EQ(all.size(), std::min<std::size_t>(row_limit, matches));
      for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].id, listed[i].id);
        EXPECT_EQ(all[i].rank, listed[i].rank);
        EXPECT_EQ(all[i].timestamp, listed[i].timestamp);
      }
    }
  }
}

TEST_F(KeywordVault, LimitCapsTheHits) {
  vault.exec("BEGIN");
  for (int i = 0; i < 20; ++i)
    vault.add_item({.id = "extra-" + std::to_string(i), .text = "budget " + std::to_string(i)});
  vault.exec("COMMIT");
  EXPECT_EQ(must(search("\"budget\"*", "\"budget\"", 5)).size(), 5u);
  EXPECT_TRUE(must(search("\"budget\"*", "\"budget\"", 0)).empty());
  EXPECT_TRUE(must(search("\"nothing\"*", "\"nothing\"")).empty());
}

TEST_F(KeywordVault, FiltersKeepDocumentsOutsideTheTimeBounds) {
  SearchFilter after_both;
  after_both.min_timestamp = "2026-01-10T00:00:00Z";
  EXPECT_EQ(ids(must(search("\"budget\"*", "\"budget\"", 10, &after_both))), std::vector<std::string>{"doc"});
  SearchFilter january;
  january.max_timestamp = "2026-01-31T23:59:59Z";
  january.source_types = std::vector<std::string>{"ScreenCapture", "EmailArchive", "it's"};
  EXPECT_EQ(ids(must(search("\"budget\"* OR \"harbourmaster\"*", "\"harbour\"", 10, &january))),
            std::vector<std::string>{"capture"});
}

TEST_F(KeywordVault, ARejectedTrigramExpressionFallsBackToTheWordIndex) {
  auto hits = must(search("\"budget\"*", "\"unterminated"));
  auto got = ids(hits);
  std::ranges::sort(got);
  EXPECT_EQ(got, (std::vector<std::string>{"capture", "doc"}));
}

TEST_F(KeywordVault, ARejectedWordExpressionFailsTheSearch) {
  auto hits = search("\"unterminated", "\"budget\"");
  ASSERT_FALSE(hits.has_value());
  EXPECT_EQ(hits.error().message, "FTS5 word-index keyword search failed");
  ASSERT_NE(hits.error().cause, nullptr);
  EXPECT_EQ(hits.error().cause->message, "failed to collect FTS5 rows from content_items_fts");
  auto conn = vault.storage.writer.lock();
  auto missing = fts_table_query(*conn, "no_such_fts", "x", 3, std::nullopt);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "failed to prepare FTS5 query against no_such_fts");
}

// A vault file with a read pool: the trigram index is asked on a second reader when one is
// free, and the answers (hits, scores, order, failures) are those of the writer alone.
class PooledKeywordVault : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Connection writer = must(storage_open_encrypted(path("vault.db"), test_key(6)));
    ASSERT_TRUE(storage_migrate(writer));
    const Item items[] = {
        {.id = "doc", .source_type = "Document", .title = "Quarterly budget", .text = "the budget for the harbour"},
        {.id = "capture", .source_type = "ScreenCapture", .text = "budget sheet in the harbour window"},
        {.id = "mail", .source_type = "EmailArchive", .text = "lunch with the harbourmaster about the budget"},
        {.id = "note", .source_type = "Document", .text = "harbour lights"},
    };
    for (const Item& item : items) test::insert_item_row(writer, item);
    pooled.emplace(std::move(writer), storage_open_read_pool(path("vault.db"), test_key(6)));
    alone.emplace(must(storage_open_encrypted(path("vault.db"), test_key(6))));
  }

  std::optional<Storage> pooled;  // twelve readers
  std::optional<Storage> alone;   // no readers: everything on its writer, one query after the other
};

TEST_F(PooledKeywordVault, AnswersAsTheWriterAloneWhetherOrNotASecondReaderIsFree) {
  ASSERT_EQ(pooled->readers.size(), kMaxReaders);
  struct Case {
    const char* what;
    std::size_t held;  // readers held elsewhere during the search
  };
  const Case cases[] = {{"every reader free", 0}, {"one reader free: no second one", kMaxReaders - 1}};
  const std::pair<std::string, std::string> queries[] = {
      {"\"budget\"* OR \"harbour\"*", "\"harbour\""},
      {"\"budget\"*", "\"unterminated"},  // the trigram expression is rejected: word index only
      {"\"lunch\"* OR \"lights\"*", "\"arbo\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ConnGuard> held;
    for (std::size_t i = 0; i < c.held; ++i) held.push_back(pooled->readers[i]->lock());
    for (const auto& [word, trigram] : queries) {
      SCOPED_TRACE(word + " / " + trigram);
      const auto expected = must(keyword_search(*alone, word, trigram, 10, nullptr));
      EXPECT_FALSE(expected.empty());
      EXPECT_EQ(must(keyword_search(*pooled, word, trigram, 10, nullptr)), expected);
    }
    const auto failed = keyword_search(*pooled, "\"unterminated", "\"budget\"", 10, nullptr);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "FTS5 word-index keyword search failed");
  }
  // Every reader is given back: all can be taken again at once.
  std::vector<ConnGuard> all;
  for (auto& reader : pooled->readers) {
    auto guard = reader->try_lock();
    ASSERT_TRUE(guard.has_value());
    all.push_back(std::move(*guard));
  }
}

}  // namespace
}  // namespace vantlecor::storage
