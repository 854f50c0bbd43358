#include "lib/embedding_prewarm.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "support/gate.h"
#include "support/log_capture.h"

namespace vantlecor::lib {
namespace {

// Loads on first use under its own lock, held across the load and the run as the real
// model's is; `model_mutex_` guards the counters. A held load waits for `release`.
class FakeEmbeddingModel final : public TextEmbedder {
 public:
  bool files = true;
  bool load_fails = false;
  bool held = false;
  test::Gate loading;  // opened when a load begins
  test::Gate release;

  std::optional<embedding::EmbeddingFiles> embedding_files_ready() const override {
    if (!files) return std::nullopt;
    return embedding::EmbeddingFiles{"model.onnx", "tokenizer.json"};
  }
  base::Result<std::vector<float>> embed_text_lazy(std::string_view) override { return base::fail("not used"); }
  base::Result<std::vector<float>> query_embedding_prefix(std::string_view text) override {
    std::lock_guard lock(model_mutex_);
    if (!loaded_) {
      ++loads_;
      loading.open();
      if (held) release.wait();
      if (load_fails) return base::fail("model file is damaged");
      loaded_ = true;
    }
    queries_.emplace_back(text);
    return std::vector<float>{0.5f};
  }

  int loads() {
    std::lock_guard lock(model_mutex_);
    return loads_;
  }
  std::vector<std::string> queries() {
    std::lock_guard lock(model_mutex_);
    return queries_;
  }

 private:
  std::mutex model_mutex_;
  bool loaded_ = false;
  int loads_ = 0;
  std::vector<std::string> queries_;
};

TEST(EmbeddingPrewarm, LogsOnlyWhenTheFilesAreThereAndReportsTheOutcome) {
  struct Case {
    bool files;
    bool load_fails;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {false, false, {}},
      {true, false, {"pre-warming embedding model at startup", "embedding model pre-warmed"}},
      {true, true, {"pre-warming embedding model at startup", "embedding model pre-warm failed"}},
  };
  for (const Case& c : cases) {
    test::LogCapture logs;
    auto model = std::make_shared<FakeEmbeddingModel>();
    model->files = c.files;
    model->load_fails = c.load_fails;
    start_embedding_prewarm(model).stop();
    EXPECT_EQ(logs.messages("vantlecor_desktop_lib"), c.messages);
    EXPECT_EQ(model->loads(), c.files ? 1 : 0);
    if (c.load_fails) {
      auto warn = logs.find("embedding model pre-warm failed");
      EXPECT_EQ(warn->level, log::Level::Warn);
      EXPECT_EQ(warn->fields.at("error"), "model file is damaged");
    }
  }
}

TEST(EmbeddingPrewarm, ASearchRacingThePrewarmFindsTheModelLoadedOnce) {
  auto model = std::make_shared<FakeEmbeddingModel>();
  model->held = true;
  base::OwnedTask prewarm = start_embedding_prewarm(model);
  model->loading.wait();
  std::jthread search([&] { EXPECT_TRUE(model->query_embedding_prefix("who did I meet")); });
  model->release.open();
  search.join();
  prewarm.stop();
  EXPECT_EQ(model->loads(), 1);
  EXPECT_EQ(model->queries().size(), 2u);
  EXPECT_EQ(model->queries().front(), "warm");
}

}  // namespace
}  // namespace vantlecor::lib
