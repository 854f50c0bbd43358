// The embedding drain on a migrated vault, with the stand-in worker: batches, short texts, and
// how refused texts, broken and hung workers are handled.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "embedding/drain.h"
#include "storage/content_test_support.h"
#include "support/build_paths.h"
#include "support/log_capture.h"
#include "support/processes.h"
#include "support/scoped_time_zone.h"

namespace vantlecor::embedding {
namespace {

using namespace std::chrono_literals;

// The in-process model as the drain sees it: only whether its files are there.
class FilesOnly final : public TextEmbedder {
 public:
  explicit FilesOnly(std::optional<EmbeddingFiles> files) : files_(std::move(files)) {}
  std::optional<EmbeddingFiles> embedding_files_ready() const override { return files_; }
  base::Result<Vector> query_embedding_prefix(std::string_view) override { return base::fail("unused"); }
  base::Result<Vector> embed_text_lazy(std::string_view) override { return base::fail("unused"); }

 private:
  std::optional<EmbeddingFiles> files_;
};

class EmbedDrainTest : public storage::test::VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    worker_dir_ = path("worker");
    std::filesystem::create_directories(worker_dir_);
    options_.worker.program = vantlecor::test::fake_embed_worker_exe();
    options_.skips = &skips_;
  }

  base::Result<std::size_t> drain() {
    FilesOnly model(EmbeddingFiles{worker_dir_, worker_dir_ / "tokenizer.json"});
    return embed_drain(*storage_, model, options_);
  }
  std::size_t must_drain() {
    auto count = drain();
    EXPECT_TRUE(count) << count.error().chain();
    return count.value_or(9999);
  }

  void put_text(const std::string& id, const std::string& text, const std::string& type = "Document") {
    put({.id = id, .source_type = type, .text = text});
  }
  // A text of `n` bytes (after trimming) ending in `marker`.
  static std::string text_of(std::size_t n, const std::string& marker = "") {
    return std::string(n - marker.size(), 'w') + marker;
  }

  bool embedded(const std::string& id) {
    return number("SELECT last_embedded_at IS NOT NULL FROM content_items WHERE id = '" + id + "'") == 1;
  }
  std::int64_t chunk_rows(const std::string& id) {
    return number("SELECT COUNT(*) FROM content_embedding_chunks WHERE content_item_id = '" + id + "'");
  }
  // Every worker the drain started, by the ids they wrote.
  std::vector<pid_t> worker_pids() {
    std::vector<pid_t> pids;
    std::ifstream in(worker_dir_ / "pids");
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
  }
  void expect_workers_gone() {
    for (pid_t pid : worker_pids()) EXPECT_FALSE(vantlecor::test::process_alive(pid)) << pid;
  }

  std::filesystem::path worker_dir_;
  DrainOptions options_;
  DrainSkips skips_;
};

TEST_F(EmbedDrainTest, WithoutTheModelFilesNothingIsTouched) {
  put_text("a", text_of(200));
  FilesOnly model(std::nullopt);
  EXPECT_EQ(embed_drain(*storage_, model, options_).value_or(9999), 0u);
  EXPECT_FALSE(embedded("a"));
  EXPECT_TRUE(worker_pids().empty());
}

TEST_F(EmbedDrainTest, ShortTextsAreMarkedWithoutChunksAndBatchesHoldFifty) {
  put_text("short", "  " + text_of(49) + "  ");
  put_text("edge", text_of(50));
  EXPECT_EQ(must_drain(), 1u);
  EXPECT_TRUE(embedded("short"));
  EXPECT_EQ(chunk_rows("short"), 0);
  EXPECT_TRUE(embedded("edge"));
  EXPECT_EQ(chunk_rows("edge"), 1);
  expect_workers_gone();

  for (int i = 0; i < 60; ++i) put_text(fmt::format("item-{:02}", i), text_of(3200));  // three chunks each
  EXPECT_EQ(must_drain(), 50u);
  EXPECT_EQ(must_drain(), 10u);
  EXPECT_EQ(must_drain(), 0u);
  EXPECT_EQ(number("SELECT COUNT(*) FROM content_embedding_chunks"), 1 + 60 * 3);
  EXPECT_EQ(worker_pids().size(), 3u);  // one worker per call that had work, each killed after it
  expect_workers_gone();
}

TEST_F(EmbedDrainTest, AnUnknownSourceTypeIsCutAtItsDatelines) {
  vantlecor::test::ScopedTimeZone utc("UTC");
  put({.id = "odd",
       .source_type = "Mystery",
       .timestamp = "2025-03-05T17:00:00Z",
       .text = "March 3, 2025 10:15 am\n" + text_of(60) + "\nToday 9:00 am\n" + text_of(60)});
  put_text("doc", "March 3, 2025 10:15 am\n" + text_of(60));
  EXPECT_EQ(must_drain(), 2u);
  EXPECT_EQ(texts("SELECT content_time FROM content_embedding_chunks WHERE content_item_id = 'odd' ORDER BY "
                  "chunk_index"),
            (std::vector<std::string>{"2025-03-03T10:15:00+00:00", "2025-03-05T09:00:00+00:00"}));
  EXPECT_EQ(texts("SELECT content_time FROM content_embedding_chunks WHERE content_item_id = 'doc'"),
            std::vector<std::string>{"NULL"});
}

TEST_F(EmbedDrainTest, ARefusedTextSkipsItsItemAndTheBatchGoesOn) {
  put_text("refused", text_of(3200, "[error]"));  // its last chunk is refused
  put_text("fine", text_of(100));
  vantlecor::test::LogCapture logs;
  EXPECT_EQ(must_drain(), 1u);
  EXPECT_FALSE(embedded("refused"));
  EXPECT_EQ(chunk_rows("refused"), 0);  // the chunks it did get are dropped
  EXPECT_TRUE(embedded("fine"));
  const auto warning = logs.find("embed drain: chunk embed failed — skipping item");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->fields.at("content_item_id"), "refused");
  EXPECT_EQ(warning->fields.at("error"), "embedding worker error: tokenization failed: refused");
  EXPECT_EQ(worker_pids().size(), 1u);  // a refusal keeps the worker
  expect_workers_gone();
}

TEST_F(EmbedDrainTest, ABrokenWorkerIsReplacedAndTheChunkTriedOnce) {
  put_text("flaky", text_of(100, "[exit-once]"));
  EXPECT_EQ(must_drain(), 1u);
  EXPECT_TRUE(embedded("flaky"));
  EXPECT_EQ(worker_pids().size(), 2u);
  expect_workers_gone();
}

TEST_F(EmbedDrainTest, ThreeRestartsStopTheBatch) {
  for (int i = 0; i < 5; ++i) put_text(fmt::format("broken-{}", i), text_of(100, "[exit]"));
  vantlecor::test::LogCapture logs;
  EXPECT_EQ(must_drain(), 0u);
  EXPECT_EQ(logs.count("embed drain: chunk embed failed — skipping item"), 2);
  EXPECT_EQ(logs.count("embed drain: chunk embed failed — stopping batch"), 1);
  EXPECT_EQ(worker_pids().size(), 4u);  // the first and three replacements
  expect_workers_gone();
}

TEST_F(EmbedDrainTest, AnItemSkippedThreeTimesIsLeftOutUntilRestart) {
  put_text("refused", text_of(100, "[error]"));
  vantlecor::test::LogCapture logs;
  for (int call = 0; call < 3; ++call) EXPECT_EQ(must_drain(), 0u);
  EXPECT_EQ(logs.count("embed drain: giving up on item until restart"), 1);
  EXPECT_EQ(skips_.given_up(), std::vector<std::string>{"refused"});
  const auto workers = worker_pids().size();
  EXPECT_EQ(must_drain(), 0u);
  EXPECT_EQ(worker_pids().size(), workers);  // nothing left to embed: no worker started
  EXPECT_EQ(logs.count("embed drain: giving up on item until restart"), 1);

  DrainSkips many;
  for (int i = 0; i < 1001; ++i) {
    for (int skip = 0; skip < 3; ++skip) many.record_skip(std::to_string(i));
  }
  EXPECT_EQ(many.given_up().size(), DrainSkips::kMaxRemembered);
}

TEST_F(EmbedDrainTest, AHungWorkerIsKilledAtTheLimit) {
  options_.embed_limit = 1s;
  put_text("hangs", text_of(100, "[hang]"));
  put_text("fine", text_of(100));
  vantlecor::test::LogCapture logs;
  EXPECT_EQ(must_drain(), 1u);
  EXPECT_FALSE(embedded("hangs"));
  EXPECT_TRUE(embedded("fine"));
  const auto warning = logs.find("embed drain: chunk embed failed — skipping item");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->fields.at("error"), "embedding a chunk took longer than 1 s");
  expect_workers_gone();
}

TEST_F(EmbedDrainTest, NothingStoredLeavesTheItemForTheNextCall) {
  put_text("unstorable", text_of(100));
  exec("CREATE TRIGGER refuse_chunks BEFORE INSERT ON content_embedding_chunks BEGIN SELECT RAISE(ABORT, 'no'); END");
  vantlecor::test::LogCapture logs;
  EXPECT_EQ(must_drain(), 0u);
  EXPECT_EQ(logs.count("embed drain: no chunk could be stored — will retry next cycle"), 1);
  EXPECT_FALSE(embedded("unstorable"));
  exec("DROP TRIGGER refuse_chunks");
  EXPECT_EQ(must_drain(), 1u);
  EXPECT_TRUE(embedded("unstorable"));
}

TEST_F(EmbedDrainTest, AWorkerThatCannotStartFailsTheCall) {
  put_text("a", text_of(100));
  worker_dir_ = path("bad-ready");
  std::filesystem::create_directories(worker_dir_);
  auto count = drain();
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().message,
            R"(embed drain: failed to spawn worker: embedding worker failed to start (got: {"loading":true}))");
}

}  // namespace
}  // namespace vantlecor::embedding
