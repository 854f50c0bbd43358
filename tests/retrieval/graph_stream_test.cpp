// The relationship-graph retriever on a seeded fact graph (a real migrated vault) with a
// scripted embedding model: seed words, the walk's hops and bounds, recency, the semantic
// re-weighting with its trace, the single-step form and the failures with their warnings.
#include "retrieval/graph_stream.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "base/time.h"
#include "storage/relationship_support.h"
#include "support/log_capture.h"
#include "support/scripted_embedder.h"

namespace vantlecor::retrieval {
namespace {

constexpr std::string_view kGraphTarget = "vantlecor_desktop_lib::retrieval::graph_stream";
// 2026-03-10T12:00:00Z
constexpr base::SystemTime kGraphNow{std::chrono::seconds(1773144000)};

std::string graph_days_ago(int days) {
  return base::format_rfc3339(kGraphNow - std::chrono::days(days), base::Fraction::None, base::Zone::Colon);
}

float graph_rr(std::uint32_t rank) { return 1.0f / (static_cast<float>(rank) + 60.0f); }

struct GraphFact {
  std::string subject_hash;
  std::string subject;
  std::string predicate;
  std::string object;
  std::optional<std::string> object_hash;
  std::string valid_from = graph_days_ago(10);  // recency factor 1.0
  std::optional<std::int64_t> message;
};

// Each sentence's score by its text.
std::map<std::string, float> scores_by_sentence(const std::vector<ScoredTriple>& facts) {
  std::map<std::string, float> out;
  for (const auto& f : facts) out[fact_sentence(f.row)] = f.score;
  return out;
}

// Vectors of 4 values: the query lies on the first axis; a sentence's similarity is scripted.
embedding::Vector toward(float similarity) {
  return {similarity, std::sqrt(std::max(0.0f, 1.0f - similarity * similarity)), 0.0f, 0.0f};
}

class GraphStream : public storage::test::TripleVaultTest {
 protected:
  void SetUp() override {
    TripleVaultTest::SetUp();
    reads_ = VaultReads{.storage = storage_, .pool = &pool_, .clock = &clock_};
  }
  void TearDown() override {
    graph_max_hops_override = -1;
    graph_semantic_scoring_override = 255;
    (void)take_semantic_trace();
    TripleVaultTest::TearDown();
  }

  std::int64_t fact(const GraphFact& f) {
    exec(fmt::format(
        "INSERT INTO relationship_triples (subject_entity_hash, subject_display_name, predicate, object_entity_hash, "
        "object_value, valid_from, source_message_id, extraction_confidence, source_channel, sensitivity_tier, "
        "extractor, created_at) VALUES ('{}', '{}', '{}', {}, '{}', '{}', {}, 0.9, 'slack', 'normal', 'test', "
        "'2026-03-01T00:00:00Z')",
        f.subject_hash, f.subject, f.predicate, f.object_hash ? "'" + *f.object_hash + "'" : "NULL", f.object,
        f.valid_from, f.message ? std::to_string(*f.message) : "NULL"));
    return number("SELECT MAX(id) FROM relationship_triples");
  }

  // Anna reports to Ben, who owes Carl the March invoice; Carl works on Atlas, which Dora
  // manages (three steps from Anna's fact: never reached).
  void seed_chain() {
    fact({"h-anna", "Anna", "reports_to", "Ben", "h-ben"});
    fact({"h-ben", "Ben", "owes", "the March invoice", "h-carl"});
    fact({"h-carl", "Carl", "works_on", "Atlas", "h-atlas"});
    fact({"h-dora", "Dora", "manages", "Atlas", "h-atlas"});
  }

  base::Result<std::vector<ScoredTriple>> walk(std::string_view query, embedding::TextEmbedder* embedder = nullptr,
                                               std::uint32_t limit = 25, std::uint32_t hops = 2) {
    return graph_candidates_multihop(*storage_, graph_stream_seed(query), query, embedder, limit, 2 * limit, hops, true,
                                     kGraphNow);
  }

  base::ThreadPool pool_{2};
  base::ManualClock clock_{kGraphNow};
  VaultReads reads_;
};

TEST(GraphSeeds, WordsAreLowerCasedLongEnoughNotStopWordsAndFirstFive) {
  struct Case {
    std::string query;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"Anna ANNA anna owes?", {"anna", "owes"}},
      {"what did jean-luc@example.com's team promise", {"jean-luc@example", "team", "promise"}},
      {"alpha bravo charlie delta echo foxtrot golf", {"alpha", "bravo", "charlie", "delta", "echo"}},
      {"What about tomorrow, with them? Yes.", {}},
      {"ÉMILE owes", {"émile", "owes"}},
      {std::string("Anna\xff\xfeowes"), {"anna", "owes"}},
      {"-- @@ ...", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(graph_stream_seed(c.query), c.want) << c.query;
}

TEST(GraphRecency, FactorsByAge) {
  const std::vector<std::pair<std::string, float>> cases = {
      {graph_days_ago(1), 1.1f},
      {graph_days_ago(-2), 1.1f},
      {graph_days_ago(3), 1.05f},
      {graph_days_ago(10), 1.0f},
      {graph_days_ago(40), 0.9f},
      {"yesterday", 1.0f},
      {"", 1.0f},
  };
  for (const auto& [valid_from, factor] : cases)
    EXPECT_FLOAT_EQ(graph_recency_factor(valid_from, kGraphNow), factor) << valid_from;
}

TEST_F(GraphStream, TheWalkReachesTwoStepsWithDecayAndSeedFactsKeepHopZero) {
  seed_chain();
  const auto facts = scores_by_sentence(*walk("What does Anna owe?"));
  // Anna's fact is a seed (hop 0), found again from both ends at hop 1: it keeps hop 0.
  const std::map<std::string, float> want = {
      {"Anna reports_to Ben", 1.0f},
      {"Ben owes the March invoice", 0.55f * 1.5f},
      {"Carl works_on Atlas", 0.55f * 0.55f * 1.0f},
  };
  ASSERT_EQ(facts.size(), want.size());
  for (const auto& [sentence, score] : want) {
    ASSERT_TRUE(facts.contains(sentence)) << sentence;
    EXPECT_FLOAT_EQ(facts.at(sentence), score) << sentence;
  }
  // One hop finds Ben's fact but stops there.
  const auto one_hop = scores_by_sentence(*walk("What does Anna owe?", nullptr, 25, 1));
  EXPECT_EQ(one_hop.size(), 2u);
}

TEST_F(GraphStream, TheWalkExpandsAtMost64EntitiesAndKeepsWhatItFound) {
  // Hubert knows 35 people (36 entities at hop 1); each works with a partner (35 more at hop 2),
  // and each partner owns a thing, found only when the partner is expanded.
  for (int i = 0; i < 35; ++i) {
    fact({"h-hub", "Hubert", "knows", fmt::format("Person {}", i), fmt::format("p{}", i)});
    fact({fmt::format("p{}", i), fmt::format("Person {}", i), "works_with", fmt::format("Partner {}", i),
          fmt::format("q{}", i)});
    fact({fmt::format("q{}", i), fmt::format("Partner {}", i), "owns", fmt::format("Thing {}", i),
          fmt::format("r{}", i)});
  }
  const auto facts = *walk("hubert", nullptr, 100);
  std::map<std::string, int> per_predicate;
  for (const auto& f : facts) ++per_predicate[f.row.predicate];
  EXPECT_EQ(per_predicate["knows"], 35);
  EXPECT_EQ(per_predicate["works_with"], 35);
  EXPECT_EQ(per_predicate["owns"], 64 - 36);  // the partners expanded before the limit
}

TEST_F(GraphStream, SemanticReweightScalesByClampedSimilarityAndTraces) {
  seed_chain();
  test::ScriptedEmbedder embedder([](std::string_view text) -> base::Result<embedding::Vector> {
    if (text.find("invoice") != std::string_view::npos) return toward(0.5f);
    if (text.find("Atlas") != std::string_view::npos) return toward(-0.4f);  // negative: counts 0
    if (text.find("reports_to") != std::string_view::npos) return base::fail("model busy");
    return toward(1.0f);  // the query
  });
  arm_semantic_trace();
  test::LogCapture log;
  const auto facts = scores_by_sentence(*walk("What does Anna owe?", &embedder));
  EXPECT_FLOAT_EQ(facts.at("Ben owes the March invoice"), 0.55f * 1.5f * 2.0f);
  EXPECT_FLOAT_EQ(facts.at("Carl works_on Atlas"), 0.55f * 0.55f);
  EXPECT_FLOAT_EQ(facts.at("Anna reports_to Ben"), 1.0f);  // a failed sentence embedding: similarity 0
  EXPECT_EQ(embedder.asked(), (std::vector<std::string>{"What does Anna owe?"}));
  const auto trace = take_semantic_trace();
  ASSERT_TRUE(trace);
  ASSERT_EQ(trace->size(), 3u);
  for (const auto& r : *trace) {
    if (r.text != "Ben owes the March invoice") continue;
    EXPECT_FLOAT_EQ(r.base_score, 0.55f * 1.5f);
    EXPECT_FLOAT_EQ(r.similarity, 0.5f);
    EXPECT_FLOAT_EQ(r.final_score, 0.55f * 1.5f * 2.0f);
  }
  EXPECT_FALSE(take_semantic_trace());  // taken back: disarmed
  (void)walk("What does Anna owe?", &embedder);
  EXPECT_FALSE(take_semantic_trace());
  EXPECT_TRUE(log.messages(kGraphTarget).empty());
}

TEST_F(GraphStream, ReweightingIsSkippedForOneFactOrWithoutFilesAndAFailedQueryKeepsBaseScores) {
  fact({"h-anna", "Anna", "owes", "a reply", std::nullopt});
  test::ScriptedEmbedder embedder([](std::string_view) -> base::Result<embedding::Vector> { return toward(1.0f); });
  EXPECT_EQ(walk("anna", &embedder)->size(), 1u);
  EXPECT_TRUE(embedder.asked().empty());

  fact({"h-anna", "Anna", "knows", "Ben", std::nullopt});
  embedder.set_files_ready(false);
  EXPECT_EQ(walk("anna", &embedder)->size(), 2u);
  EXPECT_TRUE(embedder.asked().empty());

  test::ScriptedEmbedder failing(
      [](std::string_view) -> base::Result<embedding::Vector> { return base::fail("no model"); });
  test::LogCapture log;
  const auto facts = scores_by_sentence(*walk("anna", &failing));
  EXPECT_FLOAT_EQ(facts.at("Anna owes a reply"), 1.5f);
  EXPECT_FLOAT_EQ(facts.at("Anna knows Ben"), 0.7f);
  ASSERT_EQ(log.messages(kGraphTarget),
            (std::vector<std::string>{"semantic_reweight: query embed failed; using base scores"}));
  EXPECT_EQ(log.events().back().fields.at("error"), "no model");
}

TEST_F(GraphStream, ReweightingKeepsTheBestSixteenOrTheLimit) {
  std::vector<ScoredTriple> facts;
  for (int i = 0; i < 20; ++i) {
    storage::RelationshipTriple row;
    row.id = i;
    row.subject_display_name = "S" + std::to_string(i);
    row.predicate = "knows";
    row.object_value = "O";
    facts.push_back({static_cast<float>(i), row});
  }
  // Every sentence lies across the query: scores stay, only the list is cut.
  test::ScriptedEmbedder embedder([](std::string_view text) -> base::Result<embedding::Vector> {
    return text == "q" ? toward(1.0f) : embedding::Vector{0.0f, 0.0f, 1.0f, 0.0f};
  });
  auto sixteen = facts;
  semantic_reweight(sixteen, "q", embedder, 5);
  ASSERT_EQ(sixteen.size(), 16u);
  EXPECT_FLOAT_EQ(sixteen.front().score, 19.0f);
  EXPECT_FLOAT_EQ(sixteen.back().score, 4.0f);
  auto eighteen = facts;
  semantic_reweight(eighteen, "q", embedder, 18);
  EXPECT_EQ(eighteen.size(), 18u);
}

TEST_F(GraphStream, CandidatesCarryTheFactAndRankScores) {
  const std::int64_t message = put_message("m-1", "inbound");
  fact({"h-anna", "Anna", "owes", "the report", std::nullopt, graph_days_ago(1), message});
  fact({"h-anna", "Anna", "knows", "Ben", std::nullopt, "2026-01-05"});
  graph_semantic_scoring_override = 0;
  const auto found = retrieve_graph_stream(reads_, nullptr, true, "What does Anna owe?", 0);
  ASSERT_EQ(found.size(), 2u);
  const RetrievalCandidate& first = found[0];
  EXPECT_EQ(first.id,
            "triple:" + std::to_string(number("SELECT id FROM relationship_triples WHERE predicate = 'owes'")));
  EXPECT_EQ(first.source_type, "GraphTriple");
  EXPECT_EQ(first.title, "Anna owes the report");
  EXPECT_EQ(first.text, "Anna owes the report");
  EXPECT_EQ(first.timestamp, graph_days_ago(1));
  EXPECT_EQ(first.source_id, std::to_string(message));
  EXPECT_EQ(first.origin, "slack");
  EXPECT_EQ(first.interruption_level, std::nullopt);
  EXPECT_FLOAT_EQ(first.score, graph_rr(1));
  ASSERT_EQ(first.hits.size(), 1u);
  EXPECT_EQ(first.hits[0].retriever, "graph-stream");
  EXPECT_EQ(first.hits[0].rank, 1u);
  EXPECT_FLOAT_EQ(first.hits[0].score, 1.5f * 1.1f);
  EXPECT_EQ(found[1].source_id, std::nullopt);
  EXPECT_EQ(found[1].timestamp, "2026-01-05");
  EXPECT_FLOAT_EQ(found[1].score, graph_rr(2));
  EXPECT_FLOAT_EQ(found[1].hits[0].score, 0.7f);  // a time that does not parse: factor 1.0

  // The limit keeps the best.
  EXPECT_EQ(retrieve_graph_stream(reads_, nullptr, true, "anna", 1).size(), 1u);
}

TEST_F(GraphStream, TheSingleStepFormScoresSeedFactsByPredicateAndAge) {
  for (const auto& [object, age] :
       std::vector<std::pair<std::string, int>>{{"one day", 1}, {"ten days", 10}, {"forty days", 40}})
    fact({"h-kim", "Kimberly", "owes", object, "h-" + object, graph_days_ago(age)});
  fact({"h-" + std::string("one day"), "Someone", "owes", "never reached", std::nullopt, graph_days_ago(1)});
  graph_max_hops_override = 0;
  test::LogCapture log;
  const auto found = retrieve_graph_stream(reads_, nullptr, true, "kimberly", 10);
  ASSERT_EQ(found.size(), 3u);
  const std::vector<float> scores = {1.65f, 1.5f, 1.35f};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(found[i].hits[0].score, scores[i]) << i;
  EXPECT_TRUE(log.messages(kGraphTarget).empty());  // its debug line only
}

TEST_F(GraphStream, NothingIsReadWithoutArmingOrSeedWords) {
  seed_chain();
  storage::test::SqlTrace trace(connections());
  for (std::int32_t hops : {-1, 0}) {
    graph_max_hops_override = hops;
    EXPECT_TRUE(retrieve_graph_stream(reads_, nullptr, false, "anna", 25).empty());
    EXPECT_TRUE(retrieve_graph_stream(reads_, nullptr, true, "What is it? Who? When?", 25).empty());
  }
  EXPECT_TRUE(trace.runs().empty());
  graph_max_hops_override = -1;
  EXPECT_TRUE(retrieve_graph_stream(reads_, nullptr, true, "zebra", 25).empty());  // found nothing
}

TEST_F(GraphStream, AFailedSeedReadIsOneWarningInEitherForm) {
  seed_chain();
  exec("ALTER TABLE relationship_triples RENAME TO gone");
  test::LogCapture log;
  EXPECT_TRUE(retrieve_graph_stream(reads_, nullptr, true, "anna", 25).empty());
  graph_max_hops_override = 0;
  EXPECT_TRUE(retrieve_graph_stream(reads_, nullptr, true, "anna", 25).empty());
  ASSERT_EQ(log.messages(kGraphTarget),
            (std::vector<std::string>{"graph_candidates_multihop: storage error", "graph_candidates: storage error"}));
  EXPECT_NE(log.events()[0].fields.at("error").find("query_active_triples_matching_text"), std::string::npos);
}

}  // namespace
}  // namespace vantlecor::retrieval
