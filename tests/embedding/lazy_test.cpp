// The in-process holder on the test encoder: loading on first use with its two log lines,
// retrying a failed load, one load for concurrent first calls, the query instruction, the
// files check and the watch job.
#include <gtest/gtest.h>

#include <thread>

#include "embedding/embedding_data.h"
#include "embedding/lazy.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vantlecor::embedding {
namespace {

EnvGetter no_env() {
  return [](const char*) { return std::optional<std::string>(); };
}

// A models folder whose "embed" files appear when the test says so.
struct EmbedFolder {
  vantlecor::test::TempDir dir;
  std::filesystem::path model = dir.path() / "model.onnx";
  std::filesystem::path tokenizer = dir.path() / "tokenizer.json";
  void add_model() { std::filesystem::copy_file(test::test_model(), model); }
  void add_tokenizer() { std::filesystem::copy_file(test::test_tokenizer(), tokenizer); }
  void add_files() {
    add_model();
    add_tokenizer();
  }
  LazyEmbeddingModel holder(bool enabled = true) { return LazyEmbeddingModel(model, tokenizer, enabled, no_env()); }
};

double dot(const Vector& a, const Vector& b) {
  double s = 0;
  for (std::size_t i = 0; i < a.size(); ++i) s += double(a[i]) * b[i];
  return s;
}

TEST(LazyEmbedding, TheFirstCallLoadsWithTwoLinesAndLaterCallsLogNothing) {
  EmbedFolder folder;
  folder.add_files();
  auto holder = folder.holder();
  vantlecor::test::LogCapture logs;
  auto first = holder.embed_text_lazy("remind me");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->size(), kDimension);
  const auto events = logs.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].target, kLazyTarget);
  EXPECT_EQ(events[0].message, "loading embedding model on demand");
  EXPECT_EQ(events[0].fields.at("model_path"), folder.model.string());
  EXPECT_EQ(events[1].message, "embedding model loaded on demand");
  EXPECT_EQ(events[1].fields.at("dims"), "384");
  ASSERT_TRUE(holder.query_embedding_prefix("remind me"));
  ASSERT_TRUE(holder.embed_text_lazy("remind me"));
  EXPECT_EQ(logs.events().size(), 2u);
}

TEST(LazyEmbedding, AMissingModelFailsEveryCallAndEachTriesTheLoadAgain) {
  EmbedFolder folder;
  folder.add_tokenizer();
  auto holder = folder.holder();
  vantlecor::test::LogCapture logs;
  for (int i = 0; i < 3; ++i) {
    auto v = i % 2 ? holder.query_embedding_prefix("q") : holder.embed_text_lazy("t");
    ASSERT_FALSE(v);
    EXPECT_TRUE(v.error().message.starts_with("failed to load ONNX model from " + folder.model.string()));
  }
  EXPECT_EQ(logs.messages(kLazyTarget), std::vector<std::string>(3, "loading embedding model on demand"));
  // Once the file is there, the next call loads it.
  folder.add_model();
  EXPECT_TRUE(holder.embed_text_lazy("t"));
}

TEST(LazyEmbedding, ConcurrentFirstCallsLoadOnce) {
  EmbedFolder folder;
  folder.add_files();
  auto holder = folder.holder();
  vantlecor::test::LogCapture logs;
  {
    std::vector<std::jthread> callers;
    for (int i = 0; i < 4; ++i) callers.emplace_back([&] { EXPECT_TRUE(holder.query_embedding_prefix("who")); });
  }
  EXPECT_EQ(logs.messages(kLazyTarget),
            (std::vector<std::string>{"loading embedding model on demand", "embedding model loaded on demand"}));
}

TEST(LazyEmbedding, AQueryIsThePassageBehindTheInstructionAndAnEmptyOneIsTheInstructionAlone) {
  EmbedFolder folder;
  folder.add_files();
  auto holder = folder.holder();
  EXPECT_TRUE(kQueryInstruction.ends_with(": "));
  auto empty_query = holder.query_embedding_prefix("");
  auto instruction = holder.embed_text_lazy(kQueryInstruction);
  ASSERT_TRUE(empty_query && instruction);
  EXPECT_NEAR(dot(*empty_query, *instruction), 1.0, 1e-6);
  auto query = holder.query_embedding_prefix(" the invoice");
  auto passage = holder.embed_text_lazy(std::string(kQueryInstruction) + " the invoice");
  EXPECT_NEAR(dot(*query, *passage), 1.0, 1e-6);
  EXPECT_LT(dot(*query, *holder.embed_text_lazy("the invoice")), 0.9999);
}

TEST(LazyEmbedding, FilesAreReadyOnlyWhenEnabledAndBothExist) {
  struct Case {
    bool model;
    bool tokenizer;
    bool enabled;
    bool ready;
  };
  const Case cases[] = {
      {true, true, true, true}, {false, true, true, false}, {true, false, true, false}, {true, true, false, false}};
  for (const Case& c : cases) {
    EmbedFolder folder;
    if (c.model) folder.add_model();
    if (c.tokenizer) folder.add_tokenizer();
    auto ready = folder.holder(c.enabled).embedding_files_ready();
    ASSERT_EQ(ready.has_value(), c.ready);
    if (ready) {
      EXPECT_EQ(ready->model_path, folder.model);
      EXPECT_EQ(ready->tokenizer_path, folder.tokenizer);
    }
  }
}

// Fails the texts and queries it is told to; every vector holds the call's number.
class ScriptedEmbedder final : public TextEmbedder {
 public:
  std::vector<std::string> failing;
  std::optional<EmbeddingFiles> embedding_files_ready() const override { return std::nullopt; }
  base::Result<Vector> query_embedding_prefix(std::string_view query) override { return answer(query); }
  base::Result<Vector> embed_text_lazy(std::string_view text) override { return answer(text); }

 private:
  base::Result<Vector> answer(std::string_view text) {
    ++calls_;
    if (std::find(failing.begin(), failing.end(), text) != failing.end()) return base::fail("no vector");
    return Vector{static_cast<float>(calls_)};
  }
  int calls_ = 0;
};

TEST(WatchTexts, OneEntryPerTextInOrderAndALaterNameReplacesAnEarlierOne) {
  ScriptedEmbedder model;
  model.failing = {"broken query", "second"};
  const auto out = embed_watch_texts(model, {{"a", "q1"}, {"b", "broken query"}, {"a", "q3"}, {"c", "q4"}},
                                     {"first", "second", "third"});
  EXPECT_EQ(out.queries, (std::map<std::string, Vector>{{"a", {3}}, {"c", {4}}}));
  ASSERT_EQ(out.texts.size(), 3u);
  EXPECT_EQ(out.texts[0], Vector{5});
  EXPECT_FALSE(out.texts[1]);
  EXPECT_EQ(out.texts[2], Vector{7});
}

}  // namespace
}  // namespace vantlecor::embedding
