// The voice gate: the document-lookup word rule, the exemplar cache on the test encoder (not
// built before the model files exist, built once after), scores, the 40 ms budget on virtual
// time, and the warm-up.
#include "voice_gate/voice_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/build_paths.h"
#include "support/gate.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vantlecor::voice_gate {
namespace {

std::filesystem::path gate_data(const std::string& name) { return vantlecor::test::onnx_test_data_dir() / name; }

// The real holder over a folder whose files the test puts in, counting the embeddings asked.
class CountingHolder final : public embedding::TextEmbedder {
 public:
  vantlecor::test::TempDir dir;
  embedding::LazyEmbeddingModel holder{dir.path() / "model.onnx", dir.path() / "tokenizer.json", true,
                                       [](const char*) { return std::optional<std::string>(); }};
  std::atomic<int> queries{0};

  void add_files() {
    std::filesystem::copy_file(gate_data("bert_384_op17.onnx"), dir.path() / "model.onnx");
    std::filesystem::copy_file(gate_data("embed/uncased.json"), dir.path() / "tokenizer.json");
  }
  std::optional<embedding::EmbeddingFiles> embedding_files_ready() const override {
    return holder.embedding_files_ready();
  }
  base::Result<embedding::Vector> query_embedding_prefix(std::string_view q) override {
    ++queries;
    return holder.query_embedding_prefix(q);
  }
  base::Result<embedding::Vector> embed_text_lazy(std::string_view t) override { return holder.embed_text_lazy(t); }
};

TEST(DocumentLookup, PhrasesOrAVerbWithADocumentNoun) {
  struct Case {
    const char* text;
    bool lookup;
  };
  const Case cases[] = {
      {"Pull up the Q3 report", true},
      {"Find the invoice from last month", true},
      {"Check the report-card", true},
      {"Summarize the summary", false},
      {"use my notes", true},
      {"user notes", false},
      {"LOOK UP the contract", true},
      {"lookup the pdf", false},
      {"please look up when we met", true},  // the phrase alone
      {"finding the invoices", false},       // whole words only
      {"grab the deck's numbers", true},     // the apostrophe separates
      {"GET THE RECEIPT", true},
      {"  quote\u00a0the\u3000presentation  ", true},
      {"fetch", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_document_lookup_request(c.text), c.lookup) << c.text;
}

TEST(ExemplarCache, NothingBeforeTheFilesExistThenBuiltOnceAndShared) {
  auto model = std::make_shared<CountingHolder>();
  ExemplarCache cache;
  vantlecor::test::LogCapture logs;
  EXPECT_EQ(cache.get(*model), nullptr);
  EXPECT_FALSE(cache.ready());
  EXPECT_EQ(logs.messages(kTarget), std::vector<std::string>{});
  EXPECT_EQ(model->queries, 1);  // the first failure ends the build

  model->add_files();
  auto built = cache.get(*model);
  ASSERT_NE(built, nullptr);
  EXPECT_TRUE(cache.ready());
  EXPECT_EQ(built->ground.size(), kGroundExemplars.size());
  EXPECT_EQ(built->no_ground.size(), kNoGroundExemplars.size());
  EXPECT_EQ(model->queries, 1 + 47);
  // Each vector is the phrase embedded as a query.
  EXPECT_EQ(built->no_ground[4], *model->query_embedding_prefix("make it friendlier"));
  const auto line = logs.find("voice gate: exemplar-embedding cache built");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->level, log::Level::Info);
  EXPECT_EQ(line->fields.at("ground"), "27");
  EXPECT_EQ(line->fields.at("no_ground"), "20");

  const int before = model->queries;
  EXPECT_EQ(cache.get(*model), built);
  EXPECT_EQ(model->queries, before);
  EXPECT_EQ(logs.count("voice gate: exemplar-embedding cache built"), 1);
}

TEST(VoiceGate, ScoresWithTheTestModelLieBetweenMinusOneAndOne) {
  auto model = std::make_shared<CountingHolder>();
  model->add_files();
  ExemplarCache cache;
  base::ThreadPool pool(2);
  // The cache is built first, as callers do, so the check runs within its budget.
  ASSERT_NE(cache.get(*model), nullptr);
  for (const char* instruction : {"insert my bio", "make this more formal", "what did the invoice say", ""}) {
    auto scores = voice_gate_score(*model, cache, instruction);
    ASSERT_TRUE(scores) << instruction;
    for (float s : {scores->ground, scores->no_ground}) {
      EXPECT_GE(s, -1.0f - 1e-5f);
      EXPECT_LE(s, 1.0f + 1e-5f);
    }
  }
  // An exemplar's own phrase finds itself.
  auto own = voice_gate_score(*model, cache, "insert my bio");
  EXPECT_NEAR(own->ground, 1.0f, 1e-5f);
  auto checked = voice_gate_check(model, "reply to this email", base::real_clock(), cache, pool);
  if (checked) {  // a loaded machine may miss the 40 ms
    EXPECT_NEAR(checked->no_ground, 1.0f, 1e-5f);
  }
}

// Answers after the test opens `release`; `finished` counts the ended calls.
class HeldEmbedder final : public embedding::TextEmbedder {
 public:
  vantlecor::test::Gate release;
  std::atomic<int> finished{0};
  bool hold = false;
  std::optional<embedding::EmbeddingFiles> embedding_files_ready() const override { return std::nullopt; }
  base::Result<embedding::Vector> query_embedding_prefix(std::string_view) override {
    if (hold) release.wait();
    ++finished;
    return embedding::Vector{1.0f, 0.0f};
  }
  base::Result<embedding::Vector> embed_text_lazy(std::string_view) override { return base::fail("not used"); }
};

TEST(VoiceGate, AStepHeldPastTheBudgetGivesNoAnswerAndEndsLaterWithoutEffect) {
  auto model = std::make_shared<HeldEmbedder>();
  ExemplarCache cache;
  ASSERT_NE(cache.get(*model), nullptr);
  base::ManualClock clock;
  base::ThreadPool pool(1);

  // In time: the answer is the step's.
  auto quick = voice_gate_check(model, "insert my bio", clock, cache, pool);
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->ground, 1.0f);

  model->hold = true;
  std::optional<std::optional<VoiceGateScores>> answer;
  std::jthread caller([&] { answer = voice_gate_check(model, "insert my bio", clock, cache, pool); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(kGateBudget - std::chrono::milliseconds(1));
  ASSERT_TRUE(clock.wait_for_sleepers(1));  // one tick short: still waiting
  clock.advance(std::chrono::milliseconds(1));
  caller.join();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(*answer);
  const int before = model->finished;
  model->release.open();
  pool.shutdown();  // the step runs to its end
  EXPECT_EQ(model->finished, before + 1);
}

TEST(VoiceGate, NoCacheOrAFailedEmbeddingIsNoAnswer) {
  auto model = std::make_shared<CountingHolder>();
  ExemplarCache cache;
  base::ThreadPool pool(1);
  EXPECT_FALSE(voice_gate_check(model, "insert my bio", base::real_clock(), cache, pool));
  EXPECT_FALSE(voice_gate_score(*model, cache, "insert my bio"));
}

TEST(WarmUp, WithoutModelFilesTheEmbeddingFailsAndNothingElseHappens) {
  auto model = std::make_shared<CountingHolder>();
  vantlecor::test::LogCapture logs;
  embedding_warm_up(*model);
  base::ThreadPool pool(1);
  start_embedding_warm_up(model, pool);
  prewarm_exemplar_cache(model, exemplar_cache(), pool);
  pool.shutdown();
  EXPECT_EQ(model->queries, 3);
  EXPECT_EQ(logs.messages(kTarget), std::vector<std::string>{});
  EXPECT_EQ(logs.messages(embedding::kLazyTarget), std::vector<std::string>(3, "loading embedding model on demand"));
  EXPECT_FALSE(exemplar_cache_ready());
}

TEST(WarmUp, WithTheFilesItLoadsTheModelAndThePrewarmBuildsTheCache) {
  auto model = std::make_shared<CountingHolder>();
  model->add_files();
  ExemplarCache cache;
  base::ThreadPool pool(1);
  start_embedding_warm_up(model, pool);
  prewarm_exemplar_cache(model, cache, pool);
  pool.shutdown();
  EXPECT_TRUE(cache.ready());
  EXPECT_EQ(model->queries, 1 + 47);
}

}  // namespace
}  // namespace vantlecor::voice_gate
