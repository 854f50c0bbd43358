// The Search view's content search on a real vault with a scripted embedding model: its
// limits and rows per side, its fusion (one row per item, keyword rows adding up), the row
// fields of each side, the filter, and each side's failure with its warning.
#include "retrieval/content_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "local_search_world.h"

namespace vantlecor::retrieval {
namespace {

constexpr std::string_view kTarget = "vantlecor_desktop_lib::commands::search";

using test::rr;

class ContentSearch : public ::testing::Test, public test::LocalSearchWorld {
 protected:
  std::vector<ContentSearchResult> run(std::string_view query, std::uint32_t limit = 20,
                                       std::optional<storage::SearchFilter> filter = std::nullopt) {
    return search_content_run(query, filter, limit, sources);
  }
  static std::vector<std::string> ids(const std::vector<ContentSearchResult>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.content_item_id);
    return out;
  }
};

TEST(ContentSearchRows, EachSideIsAskedForThreeRowsPerResultAndAtLeastTwenty) {
  const struct {
    std::uint32_t limit;
    std::uint32_t k;
  } cases[] = {{0, 20}, {1, 20}, {6, 20}, {7, 21}, {20, 60}, {100, 300}, {1431655765, 4294967295u},
               {1431655766, 4294967295u}, {4294967295u, 4294967295u}};
  for (const auto& c : cases) EXPECT_EQ(content_search_k(c.limit), c.k) << c.limit;
}

TEST_F(ContentSearch, ABlankQueryTouchesNothing) {
  item("doc", "budget");
  vault.exec("DROP TABLE content_items_fts");  // any search would fail and be logged
  test::LogCapture log;
  EXPECT_TRUE(run(" \t\u3000\n").empty());
  EXPECT_TRUE(embedder->asked().empty());
  EXPECT_TRUE(log.events().empty());
}

TEST_F(ContentSearch, AnItemBothSidesFindComesBeforeOneFoundOnceAndKeepsItsVectorChunk) {
  item("once", "harbour lights", "ScreenCapture", std::nullopt, "firefox-esr", "2026-01-02T00:00:00Z");
  chunk("once", 4, 0.95f, "2026-01-02T09:30:00Z");
  item("both", "budget plan", "Document", "Budget");
  chunk("both", 0, 0.001f);
  for (int i = 0; i < 20; ++i) item("filler" + std::to_string(i), "plain filler words");  // makes "budget" rare
  embedder->set_files_ready(false);
  const auto keyword_alone = run("budget");
  ASSERT_EQ(ids(keyword_alone), (std::vector<std::string>{"both"}));
  const float keyword_similarity = keyword_alone[0].similarity;
  ASSERT_GT(keyword_similarity, 0.1f);
  embedder->set_files_ready(true);

  // "both" is vector rank 2 and keyword rank 1: 1/62 + 1/61 beats the 1/61 of "once".
  const auto rows = run("  budget ");
  ASSERT_EQ(ids(rows), (std::vector<std::string>{"both", "once"}));
  EXPECT_EQ(embedder->asked(), (std::vector<std::string>{"budget"}));
  const ContentSearchResult& both = rows[0];
  EXPECT_EQ(both.chunk_text, "both#0");
  EXPECT_EQ(both.chunk_index, 0);
  EXPECT_EQ(both.similarity, keyword_similarity) << "raised from the vector match's 0.001";

  const ContentSearchResult& once = rows[1];
  EXPECT_EQ(once, (ContentSearchResult{.content_item_id = "once",
                                       .source_type = "ScreenCapture",
                                       .source_id = "src-once",
                                       .app_name = "firefox-esr",
                                       .title = "",
                                       .timestamp = "2026-01-02T00:00:00Z",
                                       .chunk_text = "once#4",
                                       .chunk_index = 4,
                                       .similarity = once.similarity,
                                       .content_time = "2026-01-02T09:30:00Z"}));
  EXPECT_NEAR(once.similarity, 0.95f, 1e-5);
  EXPECT_EQ(nlohmann::json(once).dump(),
            R"({"app_name":"firefox-esr","chunk_index":4,"chunk_text":"once#4","content_item_id":"once",)"
            R"("content_time":"2026-01-02T09:30:00Z","similarity":)" +
                fmt::format("{}", once.similarity) +
                R"(,"source_id":"src-once","source_type":"ScreenCapture","timestamp":"2026-01-02T00:00:00Z",)"
                R"("title":""})");
}

TEST_F(ContentSearch, AnItemTopOfBothListsLeadsAndItsLaterChunksAddNothing) {
  // Vector list: a (0.9), b (0.8), a again (0.7), c (0.6); keyword list: a alone.
  item("a", "budget");
  item("b", "plain words");
  item("c", "other words");
  chunk("a", 0, 0.9f);
  chunk("b", 0, 0.8f);
  chunk("a", 1, 0.7f);
  chunk("c", 0, 0.6f);
  const auto rows = run("budget");
  ASSERT_EQ(ids(rows), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(rows[0].chunk_text, "a#0");
  EXPECT_NEAR(rows[0].similarity, 0.9f, 1e-5);
  EXPECT_NEAR(rows[2].similarity, 0.6f, 1e-5);
}

TEST_F(ContentSearch, AKeywordOnlyRowHasChunkZeroNoContentTimeAndTheItemsText) {
  item("kw", "quarterly budget review", "Document", "Budget");
  item("vec", "harbour");
  chunk("vec", 0, 0.9f);
  const auto rows = run("budget review");
  ASSERT_EQ(ids(rows), (std::vector<std::string>{"vec", "kw"}));
  EXPECT_EQ(rows[1].chunk_index, 0);
  EXPECT_FALSE(rows[1].content_time.has_value());
  EXPECT_EQ(rows[1].chunk_text, "quarterly budget review");
  EXPECT_EQ(nlohmann::json(rows[1]).at("content_time"), nullptr);
}

TEST_F(ContentSearch, ALongQuerysPhraseIsItsFirstThousandCharacters) {
  std::string query;
  while (query.size() < 1500) query += "xqzvwk";
  item("prefix", query.substr(0, 1000) + " end");
  item("tail", query.substr(500) + " end");
  embedder->set_files_ready(false);
  EXPECT_EQ(ids(run(query)), (std::vector<std::string>{"prefix"}));
}

TEST_F(ContentSearch, LimitsCutTheFusedListButBothSidesStillRun) {
  for (int i = 0; i < 30; ++i) {
    const std::string id = "doc" + std::to_string(i);
    item(id, "budget notes " + std::to_string(i));
    chunk(id, 0, 0.9f - 0.01f * static_cast<float>(i));
  }
  EXPECT_EQ(run("budget", 20).size(), 20u);
  EXPECT_EQ(run("budget", 25).size(), 25u);
  EXPECT_EQ(run("budget", 100).size(), 30u);
  EXPECT_TRUE(run("budget", 0).empty());
  EXPECT_EQ(embedder->asked().size(), 4u);
}

TEST_F(ContentSearch, TheFilterNarrowsBothSidesButDocumentsIgnoreTheTimeBounds) {
  item("old-doc", "budget", "Document", std::nullopt, std::nullopt, "2020-01-01T00:00:00Z");
  chunk("old-doc", 0, 0.9f);
  item("old-shot", "budget", "ScreenCapture", std::nullopt, std::nullopt, "2020-01-01T00:00:00Z");
  chunk("old-shot", 0, 0.8f);
  item("new-shot", "budget", "ScreenCapture", std::nullopt, std::nullopt, "2026-01-01T00:00:00Z");
  chunk("new-shot", 0, 0.7f);
  storage::SearchFilter since;
  since.min_timestamp = "2025-01-01T00:00:00.000Z";
  EXPECT_EQ(ids(run("budget", 20, since)), (std::vector<std::string>{"old-doc", "new-shot"}));

  storage::SearchFilter shots;
  shots.source_types = std::vector<std::string>{"ScreenCapture"};
  EXPECT_EQ(ids(run("budget", 20, shots)), (std::vector<std::string>{"old-shot", "new-shot"}));

  // A minimum similarity is carried but changes nothing.
  storage::SearchFilter strict;
  strict.min_similarity = 0.99f;
  EXPECT_EQ(run("budget", 20, strict), run("budget", 20));
}

TEST(ContentSearchFailures, AFailingSideIsWarnedAndTheOtherListStandsAlone) {
  const std::string vector_failed = "vector retriever failed \u2014 proceeding with FTS5 only";
  const std::string keyword_failed = "keyword retriever failed \u2014 proceeding with vector only";
  const auto failing = [](std::string message) {
    return std::make_shared<test::ScriptedEmbedder>(
        [message](std::string_view) -> base::Result<embedding::Vector> { return base::fail(message); });
  };
  struct Case {
    std::string name;
    std::function<void(test::LocalSearchWorld&)> break_it;
    std::vector<std::pair<std::string, std::string>> warnings;  // message, part of the error
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      {"embedder fails", [&](auto& w) { w.sources.embedder = failing("model file unreadable"); },
       {{vector_failed, "model file unreadable"}}, {"a", "b"}},
      {"embedder raises",
       [](auto& w) {
         w.sources.embedder = std::make_shared<test::ScriptedEmbedder>(
             [](std::string_view) -> base::Result<embedding::Vector> { throw std::runtime_error("model crashed"); });
       },
       {{"vector retriever join error", "model crashed"}}, {"a", "b"}},
      {"word index dropped", [](auto& w) { w.vault.exec("DROP TABLE content_items_fts"); },
       {{keyword_failed, "FTS5 word-index keyword search failed"}}, {"b", "a"}},
      {"both", [&](auto& w) {
         w.sources.embedder = failing("no model");
         w.vault.exec("DROP TABLE content_items_fts");
       },
       {{vector_failed, "no model"}, {keyword_failed, "FTS5 word-index"}}, {}},
      {"no model files", [](auto& w) { w.embedder->set_files_ready(false); }, {}, {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LocalSearchWorld w;
    w.item("a", "budget budget budget", "Document", "Budget");
    w.chunk("a", 0, 0.5f);
    w.item("b", "budget and many other words here");
    w.chunk("b", 0, 0.9f);
    c.break_it(w);
    test::LogCapture log;
    const auto rows = search_content_run("budget", std::nullopt, 20, w.sources);
    std::vector<std::string> ids;
    for (const auto& r : rows) ids.push_back(r.content_item_id);
    EXPECT_EQ(ids, c.ids);
    const auto events = test::events_of(log, kTarget);
    ASSERT_EQ(events.size(), c.warnings.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].level, log::Level::Warn);
      EXPECT_EQ(events[i].message, c.warnings[i].first);
      EXPECT_NE(events[i].fields.at("error").find(c.warnings[i].second), std::string::npos)
          << events[i].fields.at("error");
    }
  }
}

}  // namespace
}  // namespace vantlecor::retrieval
