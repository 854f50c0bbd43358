// The screen capture and meeting transcript searches on a seeded vault, searched by the real
// retrieval with the test build's embedding model on the vector side. A recording wrapper
// around the retrieval and the text reads shows what each run asked for; it also injects
// what a real vault cannot give (two hits of one item, a score that is not finite, a failure).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "agent/tools/search_meeting_transcripts.h"
#include "agent/tools/search_screen_captures.h"
#include "embedding/lazy.h"
#include "read_tools_support.h"
#include "support/build_paths.h"

namespace vantlecor::agent::tools::testing {
namespace {

using Hits = std::vector<retrieval::RetrievalCandidate>;

// What the runs asked of the retrieval and of the text reads, and what is done to the hits.
struct Recorder {
  std::vector<std::string> queries;
  std::vector<storage::SearchFilter> filters;
  std::vector<std::uint32_t> limits;
  std::vector<std::vector<std::string>> loads;
  std::function<base::Result<Hits>(Hits)> alter;  // applied to the real hits
  bool texts_unreadable = false;

  VaultSearchSeams seams() {
    VaultSearchSeams real = default_vault_search_seams();
    return {
        .retrieve = [this, real](const ToolContext& context, std::string_view query, const storage::SearchFilter& filter,
                                 std::uint32_t limit) -> base::Result<Hits> {
          queries.emplace_back(query);
          filters.push_back(filter);
          limits.push_back(limit);
          auto hits = real.retrieve(context, query, filter, limit);
          if (!hits || !alter) return hits;
          return alter(std::move(*hits));
        },
        .load_texts = [this, real](const std::vector<std::string>& ids, storage::Storage& storage) {
          loads.push_back(ids);
          return texts_unreadable ? std::map<std::string, std::string>{} : real.load_texts(ids, storage);
        },
    };
  }
};

class SearchToolsTest : public ReadToolsTest {
 protected:
  void SetUp() override {
    ReadToolsTest::SetUp();
    embedder_ = std::make_shared<embedding::LazyEmbeddingModel>(
        test::onnx_test_data_dir() / "bert_384_op17.onnx", test::onnx_test_data_dir() / "embed" / "uncased.json");
    ASSERT_TRUE(embedder_->ensure_loaded());
    context_.embedder = embedder_;
    const std::string code_text = "The budget parser reads the quarterly ledger in ledger.cpp.";
    capture("cap-code", "2026-05-14T16:00:00Z", "Code", "ledger.cpp - Code", code_text);
    capture("cap-vscode", "2026-05-14T15:00:00Z", "VSCode", "budget.md", "Budget notes for the offsite in markdown.");
    capture("cap-slack", "2026-05-14T14:00:00Z", "Slack", "#finance", "Is the budget signed off yet?");
    capture("cap-none", "2026-05-14T13:00:00Z", std::nullopt, "Untitled", "A budget table with no application.");
    capture("cap-arzte", "2026-05-14T12:00:00Z", "\u00c4rzte-Portal", "Termine", "Budget for the clinic visit.");
    capture("cap-when", "yesterday afternoon", "Firefox", "Budget news", "A budget article read in the browser.");
    meeting("mtg-roadmap", "2026-05-13T17:00:00Z", "Roadmap sync",
            {"We agreed the roadmap ships in June.", "The roadmap review moves to Friday.", "Roadmap owners: Ann."});
    meeting("mtg-hiring", "2026-05-12T17:00:00Z", "Hiring loop",
            {"The hiring plan needs a roadmap slot.", "Two hiring interviews remain.", "Hiring closes in May."});
  }

  void capture(const std::string& id, const std::string& at, std::optional<std::string> app, const std::string& title,
               const std::string& text) {
    ASSERT_TRUE(test::seed_item(*vault_,
                                {.source_type = "ScreenCapture",
                                 .source_id = id,
                                 .timestamp = at,
                                 .app_name = std::move(app),
                                 .title = title,
                                 .text = text,
                                 .chunks = {text}},
                                embedder_.get()));
  }
  void meeting(const std::string& id, const std::string& at, const std::string& title,
               const std::vector<std::string>& chunks) {
    std::string text;
    for (const auto& c : chunks) text += c + "\n\n";
    ASSERT_TRUE(test::seed_item(*vault_,
                                {.source_type = "MeetingTranscript",
                                 .source_id = id,
                                 .timestamp = at,
                                 .title = title,
                                 .text = text,
                                 .chunks = chunks},
                                embedder_.get()));
  }

  std::shared_ptr<embedding::LazyEmbeddingModel> embedder_;
  Recorder recorder_;
  std::shared_ptr<const AgentTool> captures_ = search_screen_captures_tool(recorder_.seams());
  std::shared_ptr<const AgentTool> transcripts_ = search_meeting_transcripts_tool(recorder_.seams());
};

// The value of `key` in each object of `list`.
std::multiset<std::string> values(const Json& list, const char* key) {
  std::multiset<std::string> out;
  for (const Json& item : list) out.insert(item.at(key).get<std::string>());
  return out;
}

TEST_F(SearchToolsTest, LimitsAndTheFilterEachSearchAsksFor) {
  struct Case {
    const AgentTool* tool;
    std::string arguments;
    std::uint32_t limit;
  };
  const Case cases[] = {
      {captures_.get(), R"({"query":"budget","limit":0})", 1},
      {captures_.get(), R"({"query":"budget","limit":100})", 25},
      {captures_.get(), R"({"query":"budget"})", 8},
      {captures_.get(), R"({"query":"budget","limit":null,"app_hint":null,"min_timestamp":null})", 8},
      {transcripts_.get(), R"({"query":"roadmap","limit":0})", 1},
      {transcripts_.get(), R"({"query":"roadmap","limit":50})", 20},
      {transcripts_.get(), R"({"query":"roadmap"})", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Json result = ok(*c.tool, c.arguments);
    EXPECT_EQ(recorder_.limits.back(), c.limit);
    EXPECT_LE(result.at("count").get<std::size_t>(), c.limit);
  }
  EXPECT_EQ(*recorder_.filters[0].source_types, std::vector<std::string>{"ScreenCapture"});
  EXPECT_EQ(*recorder_.filters[4].source_types, std::vector<std::string>{"MeetingTranscript"});

  // Bounds go through as given; the query goes in untrimmed and comes back so.
  const Json result = ok(*captures_, R"({"query":"  budget ","min_timestamp":"2026-05-14T14:30:00Z",)"
                                     R"("max_timestamp":"not a time"})");
  EXPECT_EQ(recorder_.queries.back(), "  budget ");
  EXPECT_EQ(recorder_.filters.back().min_timestamp, "2026-05-14T14:30:00Z");
  EXPECT_EQ(recorder_.filters.back().max_timestamp, "not a time");
  EXPECT_FALSE(recorder_.filters.back().min_similarity);
  EXPECT_EQ(result.at("query"), "  budget ");
}

TEST_F(SearchToolsTest, CapturesAsTheModelReadsThem) {
  const Json result = ok(*captures_, R"({"query":"budget ledger","limit":25})");
  ASSERT_EQ(result.at("count"), result.at("captures").size());
  ASSERT_EQ(result.at("captures").size(), 6u);  // every capture, and no transcript
  std::map<std::string, Json> by_title;
  for (const Json& capture : result.at("captures")) by_title[capture.at("title")] = capture;
  const Json& code = by_title.at("ledger.cpp - Code");
  EXPECT_EQ(code.at("app_name"), "Code");
  EXPECT_EQ(code.at("timestamp"), "Thu May 14, 2026 10:00 AM");
  EXPECT_EQ(code.at("snippet"), "The budget parser reads the quarterly ledger in ledger.cpp.");
  EXPECT_TRUE(code.at("score").is_number_float());
  EXPECT_GT(code.at("score").get<double>(), 0.0);
  EXPECT_EQ(by_title.at("Untitled").at("app_name"), "");
  EXPECT_EQ(by_title.at("Budget news").at("timestamp"), "yesterday afternoon");
  EXPECT_EQ(base::compact(code).substr(0, 12), R"({"app_name":)");  // members in key order
  EXPECT_EQ(recorder_.loads.size(), 1u);
  EXPECT_EQ(recorder_.loads[0].size(), 6u);
}

TEST_F(SearchToolsTest, TheApplicationHintNarrowsByAnyCase) {
  struct Case {
    const char* hint;
    std::multiset<std::string> apps;
  };
  const Case cases[] = {
      {"CODE", {"Code", "VSCode"}},
      {"  slack\t", {"Slack"}},
      {"\u00c4RZTE", {"\u00c4rzte-Portal"}},  // full lower-casing, not ASCII only
      {"   ", {"", "Code", "VSCode", "Slack", "\u00c4rzte-Portal", "Firefox"}},
      {"", {"", "Code", "VSCode", "Slack", "\u00c4rzte-Portal", "Firefox"}},
      {"teams", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hint);
    const Json result = ok(*captures_, Json{{"query", "budget"}, {"limit", 25}, {"app_hint", c.hint}}.dump());
    EXPECT_EQ(values(result.at("captures"), "app_name"), c.apps);
    EXPECT_EQ(result.at("count"), c.apps.size());
    // Only the kept hits' texts are read.
    EXPECT_EQ(recorder_.loads.size(), c.apps.empty() ? 0u : 1u);
    if (!c.apps.empty()) EXPECT_EQ(recorder_.loads.back().size(), c.apps.size());
    recorder_.loads.clear();
  }
}

TEST_F(SearchToolsTest, TwoChunksOfOneItemAreTwoHitsOfOneTextLoad) {
  recorder_.alter = [](Hits hits) -> base::Result<Hits> {
    auto again = hits.front();
    again.text = "a second chunk of the same item";
    again.score = std::numeric_limits<float>::quiet_NaN();
    hits.insert(hits.begin() + 1, again);
    hits.back().score = std::numeric_limits<float>::infinity();
    return hits;
  };
  for (const AgentTool* tool : {captures_.get(), transcripts_.get()}) {
    SCOPED_TRACE(tool->name());
    recorder_.loads.clear();
    const Json result = ok(*tool, R"({"query":"roadmap budget","limit":25})");
    const Json& list = result.contains("captures") ? result.at("captures") : result.at("transcripts");
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list[0].at("title"), list[1].at("title"));
    EXPECT_TRUE(list[0].at("score").is_number());
    EXPECT_TRUE(list[1].at("score").is_null());
    EXPECT_TRUE(list.back().at("score").is_null());
    ASSERT_EQ(recorder_.loads.size(), 1u);
    EXPECT_EQ(recorder_.loads[0].size(), list.size() - 1);  // each item once
    EXPECT_EQ(std::set<std::string>(recorder_.loads[0].begin(), recorder_.loads[0].end()).size(),
              recorder_.loads[0].size());
  }
}

TEST_F(SearchToolsTest, TranscriptsAsTheModelReadsThem) {
  const Json result = ok(*transcripts_, R"({"query":"roadmap"})");
  ASSERT_EQ(result.at("count"), 2u);
  EXPECT_EQ(result.at("query"), "roadmap");
  EXPECT_EQ(values(result.at("transcripts"), "title"), (std::multiset<std::string>{"Roadmap sync", "Hiring loop"}));
  for (const Json& transcript : result.at("transcripts")) {
    EXPECT_EQ(base::compact(transcript).substr(0, 15), R"({"captured_at":)");
    EXPECT_TRUE(transcript.at("score").is_number());
    EXPECT_NE(transcript.at("excerpt").get<std::string>().find("roadmap"), std::string::npos);
  }
  std::map<std::string, Json> by_title;
  for (const Json& t : result.at("transcripts")) by_title[t.at("title")] = t;
  EXPECT_EQ(by_title.at("Roadmap sync").at("captured_at"), "Wed May 13, 2026 11:00 AM");
  // Its whole text fits the budget, so the excerpt is the text.
  EXPECT_EQ(by_title.at("Roadmap sync").at("excerpt"),
            "We agreed the roadmap ships in June.\n\nThe roadmap review moves to Friday.\n\nRoadmap owners: Ann.");
}

TEST_F(SearchToolsTest, AnUnreadableTextLeavesTheExcerptOfTheChunkAlone) {
  recorder_.texts_unreadable = true;
  const Json transcripts = ok(*transcripts_, R"({"query":"roadmap"})");
  for (const Json& t : transcripts.at("transcripts")) {
    const std::string excerpt = t.at("excerpt");
    EXPECT_EQ(excerpt.find("\n\n"), std::string::npos) << excerpt;  // one chunk, never the whole text
    EXPECT_FALSE(excerpt.empty());
  }
  const Json captures = ok(*captures_, R"({"query":"ledger","app_hint":"code"})");
  EXPECT_EQ(values(captures.at("captures"), "snippet"),
            (std::multiset<std::string>{"The budget parser reads the quarterly ledger in ledger.cpp.",
                                        "Budget notes for the offsite in markdown."}));
}

TEST_F(SearchToolsTest, BlankHugeAndFailingSearches) {
  for (const AgentTool* tool : {captures_.get(), transcripts_.get()}) {
    SCOPED_TRACE(tool->name());
    EXPECT_EQ(refusal(*tool, R"({"query":"  \t "})"), "Invalid arguments: query must not be empty");
    EXPECT_EQ(refusal(*tool, R"({"query":""})"), "Invalid arguments: query must not be empty");
  }
  EXPECT_TRUE(recorder_.queries.empty());

  // A megabyte of white space around one word: the retrieval trims it; the tool answers.
  const std::string padding(512 * 1024, ' ');
  const Json huge = ok(*captures_, Json{{"query", padding + "ledger" + padding}}.dump());
  EXPECT_GE(huge.at("count").get<std::size_t>(), 1u);
  EXPECT_EQ(huge.at("query").get<std::string>().size(), 2 * padding.size() + 6);

  recorder_.alter = [](Hits) -> base::Result<Hits> {
    return base::fail(base::Error::wrap("vector search", base::Error("no such table: content_embeddings")));
  };
  for (const AgentTool* tool : {captures_.get(), transcripts_.get()}) {
    EXPECT_EQ(refusal(*tool, R"({"query":"budget"})"),
              "Tool execution failed: vector search: no such table: content_embeddings");
  }
  context_.storage = nullptr;
  EXPECT_EQ(refusal(*captures_, R"({"query":"budget"})"), "Tool unavailable: no vault is open");
}

}  // namespace
}  // namespace vantlecor::agent::tools::testing
