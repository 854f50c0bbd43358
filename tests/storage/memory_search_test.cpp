#include "storage/memory_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel_store_support.h"

namespace vantlecor::storage::test {
namespace {

using Ids = std::vector<std::string>;
using Words = std::vector<std::string>;
const std::optional<std::string> kNoBound;

class MemorySearchTest : public ChannelVaultTest {
 protected:
  void SetUp() override {
    ChannelVaultTest::SetUp();
    seed_memories();
  }
  void seed_memories() {
    exec(
        "INSERT INTO channel_memories (server_memory_id, sensitivity_tier, content, created_at, updated_at, "
        "topic_key, access_count, last_accessed_at) VALUES "
        "('m1', 'LOW', 'Quarterly report due Friday, the report goes to the board', '2026-03-01T00:00:00Z', 'u', "
        "'work', 4, '2026-03-09T00:00:00Z'),"
        "('m2', 'HIGH', 'Salary report for Ann', '2026-03-02T00:00:00Z', 'u', NULL, 0, NULL),"
        "('m3', 'high', 'Meeting with the board', '2026-03-03T00:00:00Z', 'u', NULL, 0, NULL),"
        "('m4', 'MEDIUM', 'Lunch at the café', '2026-03-04T00:00:00Z', 'u', NULL, 0, NULL),"
        "('m5', 'LOW', 'NOT a problem, said Bob', '2026-03-05T00:00:00Z', 'u', NULL, 0, NULL),"
        "('m6', 'LOW', 'hello world', '2026-03-06T00:00:00Z', 'u', NULL, 0, NULL)");
  }

  Ids search(const Words& words, bool exclude = false, std::optional<std::string> since = {},
             std::optional<std::string> until = {}, std::size_t limit = 10) {
    Ids ids;
    for (const auto& r : must(keyword_search_channel_memories(*storage_, words, exclude, since, until, limit)))
      ids.push_back(r.server_memory_id);
    return ids;
  }
};

TEST_F(MemorySearchTest, EachWordIsOneQuotedPhrase) {
  EXPECT_EQ(channel_memory_match_expression({"quarterly", "report"}), R"("quarterly" OR "report")");
  EXPECT_EQ(channel_memory_match_expression({"he\"llo"}), R"("hello")");
  EXPECT_EQ(channel_memory_match_expression({"NOT", "a:b"}), R"("NOT" OR "a:b")");
}

TEST_F(MemorySearchTest, MatchesAnyWordBestFirstWithStemsAndDiacritics) {
  struct Case {
    Words words;
    Ids want;
  };
  const std::vector<Case> cases = {
      {{"quarterly", "report"}, {"m1", "m2"}},  // m1 holds both words and "report" twice
      {{"he\"llo"}, {"m6"}},
      {{"NOT"}, {"m5"}},
      {{"(said", "NEAR"}, {"m5"}},
      {{"meetings"}, {"m3"}},
      {{"cafe"}, {"m4"}},
      {{"report friday"}, {}},  // a phrase: the tokens must be adjacent
      {{"report due"}, {"m1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(search(c.words), c.want) << c.words[0];
  }
}

TEST_F(MemorySearchTest, SensitivityAndTimeBoundsNarrow) {
  const Words report = {"report", "board", "café", "problem", "hello"};
  EXPECT_EQ(search(report, true).size(), 5u);  // only the tier "HIGH" itself is left out
  for (const auto& id : search(report, true)) EXPECT_NE(id, "m2");
  struct Case {
    std::optional<std::string> since, until;
    Ids want;
  };
  const std::vector<Case> cases = {
      {"2026-03-05T00:00:00Z", kNoBound, {"m5", "m6"}},
      {kNoBound, "2026-03-02T00:00:00Z", {"m1", "m2"}},  // the until clause alone is ?2
      {"2026-03-02T00:00:00Z", "2026-03-03T00:00:00Z", {"m2", "m3"}},
      {kNoBound, "", {}},
  };
  for (const Case& c : cases) {
    Ids got = search(report, false, c.since, c.until);
    std::ranges::sort(got);
    EXPECT_EQ(got, c.want) << c.since.value_or("-") << " " << c.until.value_or("-");
  }
}

TEST_F(MemorySearchTest, LimitAndRowFields) {
  const Words all = {"report", "board", "café", "problem", "hello"};
  EXPECT_EQ(search(all, false, {}, {}, 5).size(), 5u);
  auto rows = must(keyword_search_channel_memories(*storage_, {"quarterly"}, false, {}, {}, 10));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].content, "Quarterly report due Friday, the report goes to the board");
  EXPECT_EQ(rows[0].sensitivity_tier, "LOW");
  EXPECT_EQ(rows[0].created_at, "2026-03-01T00:00:00Z");
  EXPECT_EQ(rows[0].topic_key, "work");
  EXPECT_EQ(rows[0].access_count, 4);
  EXPECT_EQ(rows[0].last_accessed_at, "2026-03-09T00:00:00Z");
}

TEST_F(MemorySearchTest, NothingToSearchNeedsNoDatabase) {
  storage_->writer.poison();  // no readers: a borrow would land on the poisoned writer
  EXPECT_TRUE(must(keyword_search_channel_memories(*storage_, {}, false, {}, {}, 10)).empty());
  EXPECT_TRUE(must(keyword_search_channel_memories(*storage_, {"report"}, false, {}, {}, 0)).empty());
  EXPECT_FALSE(keyword_search_channel_memories(*storage_, {"report"}, false, {}, {}, 10));
}

TEST_F(MemorySearchTest, FailuresCarryTheirContextOverTheCause) {
  const auto report =
      outcome_of([](Storage& s) { return keyword_search_channel_memories(s, {"report"}, false, {}, {}, 10); });
  expect_failures(
      {
          {"DROP TABLE channel_memories", report,
           "failed to prepare keyword_search_channel_memories: no such table: channel_memories"},
          {failing_view_over("channel_memories"), report, "channel memory FTS5 search failed: integer overflow"},
          {"UPDATE channel_memories SET created_at = X'01' WHERE server_memory_id = 'm1'", report,
           "failed to collect channel memory keyword results: invalid column type at index 3"},
      },
      [&] { seed_memories(); });
}

}  // namespace
}  // namespace vantlecor::storage::test
