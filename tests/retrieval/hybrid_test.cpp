// The keyword-and-vector retriever on a real vault (SQLite, both full-text indexes, the vector
// table) with a scripted embedding model: fusion, snippets, the phrase, and each side's
// failures with their exact log lines.
#include "retrieval/hybrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <map>
#include <stdexcept>

#include "base/text.h"
#include "local_search_world.h"
#include "support/gate.h"
#include "support/log_capture.h"

namespace vantlecor::retrieval {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kTarget = "vantlecor_desktop_lib::retrieval";

using test::at_similarity;
using test::query_axis;
using test::rr;

// The warnings and infos of the retriever itself (the storage searches log their own).
std::vector<test::CapturedEvent> own_events(const test::LogCapture& log) { return test::events_of(log, kTarget); }

class World : public test::LocalSearchWorld {
 public:
  std::vector<RetrievalCandidate> search(std::string_view query, std::optional<std::string_view> phrase = std::nullopt,
                                         const storage::SearchFilter* filter = nullptr, std::uint32_t result_limit = 10,
                                         std::uint32_t per_list_limit = 10) {
    return retrieve_local_hybrid(sources, query, phrase, filter, result_limit, per_list_limit);
  }

  static std::map<std::string, RetrievalCandidate> by_id(const std::vector<RetrievalCandidate>& list) {
    std::map<std::string, RetrievalCandidate> out;
    for (const auto& c : list) out.emplace(c.id, c);
    return out;
  }
};

class HybridVault : public ::testing::Test, public World {};

TEST_F(HybridVault, ABlankQuestionStartsNoSearch) {
  item("doc", "budget");
  test::LogCapture log;
  EXPECT_TRUE(search("").empty());
  EXPECT_TRUE(search(" \t\u3000\n", "budget").empty());
  EXPECT_TRUE(embedder->asked().empty());
  EXPECT_TRUE(own_events(log).empty());
}

TEST_F(HybridVault, AnItemBothSidesFindRisesWithBothHitsAndItsChunk) {
  item("both", "budget budget plan", "Document", "Budget");
  chunk("both", 0, 0.9f);
  item("vec", "harbour lights", "ScreenCapture", std::nullopt, "firefox-esr");
  chunk("vec", 0, 0.8f);
  item("kw", "a budget review among many other words of the harbour office");
  test::LogCapture log;

  const auto found = search("  budget  ");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].id, "both");
  EXPECT_EQ(embedder->asked(), (std::vector<std::string>{"budget"}));
  auto all = by_id(found);

  const RetrievalCandidate& both = all["both"];
  EXPECT_EQ(both.source_type, "Document");
  EXPECT_EQ(both.title, "Budget");
  EXPECT_EQ(both.timestamp, "2026-01-01T00:00:00Z");
  EXPECT_EQ(both.text, "both#0");  // the vector chunk, not the item's whole text
  EXPECT_EQ(both.source_id, "src-both");
  EXPECT_FALSE(both.origin);
  EXPECT_FALSE(both.interruption_level);
  ASSERT_EQ(both.hits.size(), 2u);
  EXPECT_EQ(both.hits[0].retriever, "local-vector");
  EXPECT_EQ(both.hits[0].rank, 1u);
  EXPECT_NEAR(both.hits[0].score, 0.9f, 1e-5);
  EXPECT_EQ(both.hits[1].retriever, "local-fts5");
  EXPECT_EQ(both.hits[1].rank, 1u);
  EXPECT_GT(both.hits[1].score, 0.0f);
  EXPECT_EQ(both.score, rr(1) + rr(1));

  const RetrievalCandidate& vec = all["vec"];
  EXPECT_EQ(vec.origin, "firefox-esr");
  ASSERT_EQ(vec.hits.size(), 1u);
  EXPECT_EQ(vec.hits[0].retriever, "local-vector");
  EXPECT_EQ(vec.hits[0].rank, 2u);
  EXPECT_EQ(vec.score, rr(2));

  const RetrievalCandidate& kw = all["kw"];
  EXPECT_EQ(kw.text, "a budget review among many other words of the harbour office");
  ASSERT_EQ(kw.hits.size(), 1u);
  EXPECT_EQ(kw.hits[0].retriever, "local-fts5");
  EXPECT_EQ(kw.hits[0].rank, 2u);
  EXPECT_EQ(kw.score, rr(2));
  EXPECT_TRUE(own_events(log).empty());
}

TEST_F(HybridVault, AnItemFoundThroughSeveralChunksKeepsItsBestPositionAndThatChunk) {
  // Vector positions 1..9; "multi" holds positions 2, 5 and 9 with its chunks 2, 0 and 1.
  const std::vector<std::pair<std::string, std::uint32_t>> order = {
      {"o1", 0}, {"multi", 2}, {"o2", 0}, {"o3", 0}, {"multi", 0}, {"o4", 0}, {"o5", 0}, {"o6", 0}, {"multi", 1}};
  for (const auto& [id, index] : order) {
    if (index == 0 || id != "multi") item(id, "plain words");
  }
  float similarity = 0.95f;
  for (const auto& [id, index] : order) {
    chunk(id, index, similarity);
    similarity -= 0.05f;
  }
  const auto found = search("zzzz", std::nullopt, nullptr, 20, 20);
  ASSERT_EQ(found.size(), 7u);
  EXPECT_EQ(found[1].id, "multi");
  EXPECT_EQ(found[1].text, "multi#2");
  ASSERT_EQ(found[1].hits.size(), 1u);
  EXPECT_EQ(found[1].hits[0].rank, 2u);
  EXPECT_EQ(found[1].score, rr(2));
  EXPECT_EQ(found[2].id, "o2");
  EXPECT_EQ(found[2].score, rr(3));
}

TEST_F(HybridVault, LimitsOfZero) {
  for (int i = 0; i < 3; ++i) {
    item("doc" + std::to_string(i), "budget notes " + std::to_string(i));
    chunk("doc" + std::to_string(i), 0, 0.9f - 0.1f * static_cast<float>(i));
  }
  // Each side is asked for one hit.
  const auto one_each = search("budget", std::nullopt, nullptr, 10, 0);
  ASSERT_GE(one_each.size(), 1u);
  ASSERT_LE(one_each.size(), 2u);
  std::size_t vector_hits = 0, keyword_hits = 0;
  for (const auto& c : one_each) {
    for (const auto& h : c.hits) ++(h.retriever == "local-vector" ? vector_hits : keyword_hits);
  }
  EXPECT_EQ(vector_hits, 1u);
  EXPECT_EQ(keyword_hits, 1u);
  // No room for a result, but both searches still ran.
  EXPECT_TRUE(search("budget", std::nullopt, nullptr, 0, 10).empty());
  EXPECT_EQ(embedder->asked().size(), 2u);
}

TEST_F(HybridVault, ALongKeywordOnlyTextIsCutToASnippetAroundThePhrase) {
  const std::string filler(700, 'x');
  const std::string exact = filler + " alpha " + std::string(1500 - 700 - 7 - 6, 'y') + " omega";  // 1500 characters
  ASSERT_EQ(exact.size(), 1500u);
  item("exact", exact);
  item("over", exact + "z");
  item("long", "alpha " + std::string(3000, 'x') + " omega " + std::string(3000, 'y'));
  auto all = by_id(search("alpha"));
  EXPECT_EQ(all["exact"].text, exact);
  EXPECT_NE(all["over"].text, exact + "z");
  const std::string& around_alpha = all["long"].text;
  EXPECT_TRUE(around_alpha.starts_with("alpha ")) << around_alpha.substr(0, 40);
  EXPECT_TRUE(around_alpha.ends_with("\u2026"));
  EXPECT_LE(base::char_count(around_alpha), 1502u);

  // The phrase places the snippet (and makes the trigram phrase) but is not what is embedded.
  auto by_phrase = by_id(search("alpha", "omega"));
  const std::string& around_omega = by_phrase["long"].text;
  EXPECT_NE(around_omega.find(" omega "), std::string::npos);
  EXPECT_EQ(around_omega.find("alpha"), std::string::npos);
  EXPECT_EQ(embedder->asked(), (std::vector<std::string>{"alpha", "alpha"}));
}

TEST_F(HybridVault, ThePhraseMakesTheTrigramPhrase) {
  item("doc", "harbour project notes");
  EXPECT_TRUE(search("zzz qqq").empty());
  const auto found = search("zzz qqq", "arbour proj");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, "doc");
  EXPECT_EQ(found[0].hits[0].retriever, "local-fts5");
}

TEST_F(HybridVault, TheFilterNarrowsBothSides) {
  item("doc", "budget of the harbour");
  chunk("doc", 0, 0.9f);
  item("shot", "budget sheet", "ScreenCapture");
  chunk("shot", 0, 0.95f);
  storage::SearchFilter documents;
  documents.source_types = std::vector<std::string>{"Document"};
  const auto found = search("budget", std::nullopt, &documents);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, "doc");
  EXPECT_EQ(found[0].hits.size(), 2u);
}

TEST_F(HybridVault, WithoutTheVectorIndexOrTheModelFilesTheKeywordRankingStandsAlone) {
  item("a", "budget budget budget", "Document", "Budget");
  chunk("a", 0, 0.9f);
  item("b", "the budget among a great many other words in this longer text");
  chunk("b", 0, 0.95f);
  const auto keyword_alone = [&](const std::vector<RetrievalCandidate>& found) {
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].id, "a");
    EXPECT_EQ(found[1].id, "b");
    for (std::uint32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(found[i].score, rr(i + 1));
      ASSERT_EQ(found[i].hits.size(), 1u);
      EXPECT_EQ(found[i].hits[0].retriever, "local-fts5");
      EXPECT_EQ(found[i].hits[0].rank, i + 1);
    }
    EXPECT_EQ(found[1].text, "the budget among a great many other words in this longer text");
  };
  test::LogCapture log;
  sources.vector_index_available = +[] { return false; };
  keyword_alone(search("budget"));
  sources.vector_index_available = +[] { return true; };
  embedder->set_files_ready(false);
  keyword_alone(search("budget"));
  sources.embedder = nullptr;
  keyword_alone(search("budget"));
  EXPECT_TRUE(embedder->asked().empty());
  EXPECT_TRUE(own_events(log).empty());
}

TEST_F(HybridVault, ASlowEmbeddingIsReportedFrom250Milliseconds) {
  item("doc", "budget");
  chunk("doc", 0, 0.9f);
  test::LogCapture log;
  embedder->take_time(&clock, 249ms);
  EXPECT_EQ(search("budget").size(), 1u);
  EXPECT_TRUE(own_events(log).empty());
  embedder->take_time(&clock, 250ms);
  EXPECT_EQ(search("budget").size(), 1u);
  const auto events = own_events(log);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::Info);
  EXPECT_EQ(events[0].message, "slow local-hybrid query embed");
  EXPECT_EQ(events[0].fields.at("embed_ms"), "250");
}

TEST(HybridRetriever, AFailingSideIsLoggedAndTheOtherListStandsAlone) {
  const auto fails = [](std::string message) {
    return std::make_shared<test::ScriptedEmbedder>(
        [message](std::string_view) -> base::Result<embedding::Vector> { return base::fail(message); });
  };
  const std::string vector_errored = "vector retriever errored \u2014 proceeding with FTS5 only";
  const std::string keyword_errored = "keyword retriever errored \u2014 proceeding with vector only";
  struct Case {
    std::string name;
    std::function<void(World&)> break_it;
    std::vector<std::pair<std::string, std::string>> warnings;  // message, start of the error
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      {"embedding fails",
       [&](World& w) { w.sources.embedder = fails("model file unreadable"); },
       {{vector_errored, "embed query for vector search: model file unreadable"}},
       {"a", "b"}},
      {"embedding raises",
       [](World& w) {
         w.sources.embedder = std::make_shared<test::ScriptedEmbedder>(
             [](std::string_view) -> base::Result<embedding::Vector> { throw std::runtime_error("model crashed"); });
       },
       {{"vector retriever join error", "model crashed"}},
       {"a", "b"}},
      {"vector search fails", [](World& w) { w.vault.exec("DROP TABLE content_embedding_chunks"); },
       {{vector_errored, ""}}, {"a", "b"}},
      {"word index gone", [](World& w) { w.vault.exec("DROP TABLE content_items_fts"); },
       {{keyword_errored, "FTS5 word-index keyword search failed"}}, {"b", "a"}},
      {"both",
       [&](World& w) {
         w.sources.embedder = fails("no model");
         w.vault.exec("DROP TABLE content_items_fts");
       },
       {{vector_errored, "embed query for vector search: no model"}, {keyword_errored, "FTS5 word-index"}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.item("a", "budget budget budget", "Document", "Budget");
    w.chunk("a", 0, 0.5f);
    w.item("b", "budget and many other words here");
    w.chunk("b", 0, 0.9f);
    ASSERT_EQ(w.search("budget").size(), 2u);
    c.break_it(w);
    test::LogCapture log;
    const auto found = w.search("budget");
    std::vector<std::string> ids;
    for (const auto& candidate : found) {
      ids.push_back(candidate.id);
      EXPECT_EQ(candidate.hits.size(), 1u);
      EXPECT_EQ(candidate.score, rr(static_cast<std::uint32_t>(ids.size())));
    }
    EXPECT_EQ(ids, c.ids);
    const auto events = own_events(log);
    ASSERT_EQ(events.size(), c.warnings.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].level, log::Level::Warn);
      EXPECT_EQ(events[i].message, c.warnings[i].first);
      EXPECT_TRUE(events[i].fields.at("error").starts_with(c.warnings[i].second)) << events[i].fields.at("error");
    }
  }
}

TEST_F(HybridVault, AnAbandonedCallReturnsAtOnceAndItsSearchFinishesOnItsWorker) {
  item("doc", "budget");
  auto gate = std::make_shared<test::Gate>();
  auto embedding_started = std::make_shared<std::promise<void>>();
  sources.embedder = std::make_shared<test::ScriptedEmbedder>(
      [gate, embedding_started](std::string_view) -> base::Result<embedding::Vector> {
        embedding_started->set_value();
        gate->wait();
        return query_axis();
      });
  std::stop_source stop;
  auto call = std::async(std::launch::async, [&] {
    return retrieve_local_hybrid(sources, "budget", std::nullopt, nullptr, 10, 10, stop.get_token());
  });
  ASSERT_EQ(embedding_started->get_future().wait_for(20s), std::future_status::ready);
  stop.request_stop();
  ASSERT_EQ(call.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(call.get().empty());
  gate->open();
  pool.shutdown();  // the embedding and the vector search run to their end
}

}  // namespace
}  // namespace vantlecor::retrieval
