// The capture storage sink on a migrated vault with the stand-in worker: the 50-byte edge,
// duplicates, model files appearing, recycling, the idle kill, both time limits with the child
// killed, partial embeddings left unmarked, captures of another vault, and the channel's end.
#include "storage_sink/sink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "base/thread_pool.h"
#include "storage/content_test_support.h"
#include "support/build_paths.h"
#include "support/log_capture.h"
#include "support/processes.h"

namespace vantlecor::storage_sink {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The model as the sink sees it: whether its files are there, switchable.
class SwitchableFiles final : public embedding::TextEmbedder {
 public:
  explicit SwitchableFiles(embedding::EmbeddingFiles files) : files_(std::move(files)) {}
  std::optional<embedding::EmbeddingFiles> embedding_files_ready() const override {
    return present ? std::optional(files_) : std::nullopt;
  }
  base::Result<embedding::Vector> query_embedding_prefix(std::string_view) override { return base::fail("unused"); }
  base::Result<embedding::Vector> embed_text_lazy(std::string_view) override { return base::fail("unused"); }
  std::atomic<bool> present{true};

 private:
  embedding::EmbeddingFiles files_;
};

bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return done();
}

class StorageSink : public storage::test::VaultTest {
 protected:
  void TearDown() override {
    if (sink_.joinable()) {
      channel_->close();
      sink_.request_stop();
      sink_.join();
    }
    for (pid_t pid : worker_pids()) EXPECT_TRUE(test::wait_gone(pid)) << pid;
    VaultTest::TearDown();
  }

  void start(std::string worker_folder = "worker") {
    worker_dir_ = path(worker_folder);
    std::filesystem::create_directories(worker_dir_);
    model_ = std::make_shared<SwitchableFiles>(embedding::EmbeddingFiles{worker_dir_, worker_dir_ / "tokenizer.json"});
    model_->present = files_present_;
    SinkInputs in;
    in.clock = &clock_;
    in.captures = channel_;
    in.mounted = [this]() -> std::optional<vault::MountedVault> {
      if (!mounted_) {
        ++empty_lookups_;
        return std::nullopt;
      }
      return vault::MountedVault{"user-a", storage_, nullptr, nullptr};
    };
    in.model = model_;
    in.model_path = worker_dir_;
    in.worker.program = test::fake_embed_worker_exe();
    in.chunks = [this](const storage::ContentItem& item) {
      ++chunk_calls_;
      if (chunks_for_) return chunks_for_(item);
      return content_item_chunks(item);
    };
    in.spawn_blocking = [this](std::move_only_function<void()> work) { return pool_.post(std::move(work)); };
    in.note_buffer = &buffer_;
    in.limits.recycle_pause = milliseconds(0);  // no virtual time passes between the captures here
    sink_ =
        std::jthread([in = std::move(in)](std::stop_token stop) mutable { capture_storage_sink(std::move(in), stop); });
  }

  // Sends one capture and waits until the sink has stored it.
  void send(std::string source_id, std::string text, std::string user = "user-a") {
    CapturedItem c{item(storage::SourceType::ScreenCapture, source_id, std::move(text)), std::move(user)};
    ASSERT_TRUE(channel_->try_send(std::move(c)));
  }
  void send_and_wait(std::string source_id, std::string text) {
    const auto before = count_items();
    send(std::move(source_id), std::move(text));
    ASSERT_TRUE(wait_until([&] { return count_items() > before; }));
  }
  // A marker capture behind the others: once it is stored, everything before it is done.
  void drain_sink() {
    static int n = 0;
    send_and_wait("marker-" + std::to_string(++n), "marker");
  }
  std::int64_t count_items() { return number("SELECT COUNT(*) FROM content_items"); }
  std::string id_of(const std::string& source_id) {
    const auto ids = texts("SELECT id FROM content_items WHERE source_id = '" + source_id + "'");
    return ids.empty() ? std::string() : ids[0];
  }
  bool embedded(const std::string& source_id) {
    return number("SELECT last_embedded_at IS NOT NULL FROM content_items WHERE source_id = '" + source_id + "'") == 1;
  }
  std::int64_t chunk_rows(const std::string& source_id) {
    return number("SELECT COUNT(*) FROM content_embedding_chunks WHERE content_item_id = '" + id_of(source_id) + "'");
  }
  std::vector<pid_t> worker_pids() {
    std::vector<pid_t> pids;
    std::ifstream in(worker_dir_ / "pids");
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
  }
  static std::string text_of(std::size_t n) { return std::string(n, 'w'); }
  static std::vector<embedding::ItemChunk> chunk_list(std::size_t n, std::size_t failing = SIZE_MAX,
                                                      const char* marker = "[error]") {
    std::vector<embedding::ItemChunk> out;
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back({std::nullopt, i == failing ? std::string(marker) : "chunk " + std::to_string(i)});
    }
    return out;
  }

  test::LogCapture logs_;
  base::ManualClock clock_;
  base::ThreadPool pool_{8};
  note_extractor::NoteBuffer buffer_{clock_};
  std::shared_ptr<CaptureChannel> channel_ = std::make_shared<CaptureChannel>(kCaptureChannelCapacity);
  std::shared_ptr<SwitchableFiles> model_;
  std::filesystem::path worker_dir_;
  std::function<std::vector<embedding::ItemChunk>(const storage::ContentItem&)> chunks_for_;
  std::atomic<int> chunk_calls_{0};
  std::atomic<bool> mounted_{true};
  std::atomic<int> empty_lookups_{0};
  bool files_present_ = true;
  std::jthread sink_;
};

TEST_F(StorageSink, ShortTextsAreStoredAndPushedButNotEmbedded) {
  start();
  const std::string long_text = text_of(450);
  send_and_wait("s49", "  " + text_of(49) + "\n");
  send_and_wait("s50", text_of(50));
  send_and_wait("long", long_text);
  drain_sink();
  EXPECT_FALSE(embedded("s49"));
  EXPECT_TRUE(embedded("s50"));
  EXPECT_TRUE(embedded("long"));
  EXPECT_EQ(chunk_rows("s50"), 1);
  const auto notes = buffer_.drain();
  ASSERT_EQ(notes.size(), 1u);  // the buffer keeps only long screen texts
  EXPECT_EQ(notes[0].text, long_text);
  EXPECT_EQ(worker_pids().size(), 1u);  // one warm worker served both
}

TEST_F(StorageSink, ADuplicateOfAnEmbeddedItemIsNotEmbeddedAgain) {
  start();
  send_and_wait("dup", text_of(120) + " at 10:41");
  drain_sink();
  ASSERT_TRUE(embedded("dup"));
  const int calls = chunk_calls_;
  send("dup", text_of(120) + " at 10:42");  // equal apart from the clock time: the same row
  drain_sink();
  EXPECT_EQ(number("SELECT COUNT(*) FROM content_items WHERE source_id = 'dup'"), 1);
  EXPECT_EQ(chunk_calls_, calls);
}

TEST_F(StorageSink, ModelFilesAbsentThenPresent) {
  files_present_ = false;
  start();
  send_and_wait("a", text_of(200));
  send_and_wait("b", text_of(201));
  EXPECT_EQ(logs_.count("embedding model files not yet on disk at sink start — captures will skip embedding until the "
                        "setup wizard downloads the model. The check is re-evaluated per capture so this self-heals "
                        "when the model lands."),
            1);
  EXPECT_EQ(logs_
                .find("embedding model files not yet on disk at sink start — captures will skip embedding until the "
                      "setup wizard downloads the model. The check is re-evaluated per capture so this self-heals "
                      "when the model lands.")
                ->fields.at("model_path"),
            worker_dir_.string());
  EXPECT_TRUE(worker_pids().empty());
  model_->present = true;
  send_and_wait("c", text_of(202));
  drain_sink();
  EXPECT_TRUE(embedded("c"));
  EXPECT_FALSE(embedded("a"));
  EXPECT_EQ(logs_.count("capture embedding worker spawned"), 1);
}

TEST_F(StorageSink, TheWorkerIsRecycledAfterAHundredChunksAndAfterAnError) {
  chunks_for_ = [](const storage::ContentItem& item) {
    if (item.source_id == "c95") return chunk_list(95);
    if (item.source_id == "c10") return chunk_list(10);
    if (item.source_id == "err") return chunk_list(5, 2);
    return chunk_list(1);
  };
  start();
  send_and_wait("c95", text_of(100));
  drain_sink();
  EXPECT_EQ(worker_pids().size(), 1u);
  send_and_wait("c10", text_of(101));  // 105 chunks: recycled
  drain_sink();
  EXPECT_EQ(worker_pids().size(), 1u);
  EXPECT_TRUE(test::wait_gone(worker_pids()[0]));
  EXPECT_TRUE(embedded("c10"));
  // Five chunks whose third fails: two stored, the item left for the drain, the worker recycled.
  send_and_wait("err", text_of(102));
  drain_sink();
  EXPECT_EQ(worker_pids().size(), 2u);  // the next embedding capture spawned anew
  EXPECT_EQ(chunk_rows("err"), 2);
  EXPECT_FALSE(embedded("err"));
  const auto failed = logs_.find("capture chunk embed failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->fields.at("chunk_index"), "2");
  send_and_wait("after", text_of(103));
  drain_sink();
  EXPECT_EQ(worker_pids().size(), 3u);
  for (std::size_t i = 0; i + 1 < worker_pids().size(); ++i) EXPECT_TRUE(test::wait_gone(worker_pids()[i]));
}

TEST_F(StorageSink, AnIdleWorkerIsKilledAndAClosedChannelEndsTheSink) {
  start();
  send_and_wait("a", text_of(100));
  drain_sink();
  ASSERT_EQ(worker_pids().size(), 1u);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(seconds(299));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_TRUE(test::process_alive(worker_pids()[0]));
  clock_.advance(seconds(1));
  EXPECT_TRUE(test::wait_gone(worker_pids()[0]));
  // A new capture spawns again; closing the channel kills the held worker and ends the sink.
  send_and_wait("b", text_of(100));
  drain_sink();
  ASSERT_EQ(worker_pids().size(), 2u);
  channel_->close();
  sink_.join();
  EXPECT_FALSE(test::process_alive(worker_pids()[1]));
}

TEST_F(StorageSink, AHungEmbeddingIsAbandonedAtThirtySecondsWithItsChildKilled) {
  chunks_for_ = [](const storage::ContentItem& item) {
    return item.source_id == "hang" ? chunk_list(2, 1, "[hang]") : chunk_list(1);
  };
  start();
  send_and_wait("hang", text_of(100));
  // Once spawned, the only wait on the clock is the embedding's.
  ASSERT_TRUE(wait_until([&] { return logs_.count("capture embedding worker spawned") == 1; }));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(seconds(29));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_EQ(logs_.count("capture embedding timed out (30s) — worker abandoned"), 0);
  clock_.advance(seconds(1));
  ASSERT_TRUE(wait_until([&] { return logs_.count("capture embedding timed out (30s) — worker abandoned") == 1; }));
  EXPECT_TRUE(test::wait_gone(worker_pids()[0]));
  EXPECT_FALSE(embedded("hang"));
  send_and_wait("next", text_of(100));  // a new worker serves the next capture
  drain_sink();
  EXPECT_TRUE(embedded("next"));
  EXPECT_EQ(worker_pids().size(), 2u);
}

TEST_F(StorageSink, ASpawnThatNeverGetsReadyIsGivenUpAtSixtySecondsWithItsChildKilled) {
  start("hang-ready");
  send_and_wait("a", text_of(100));
  ASSERT_TRUE(wait_until([&] { return worker_pids().size() == 1; }));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(seconds(60));
  ASSERT_TRUE(wait_until([&] { return logs_.count("capture embedding worker spawn timed out (60s)") == 1; }));
  EXPECT_TRUE(test::wait_gone(worker_pids()[0]));
  EXPECT_FALSE(embedded("a"));
}

TEST_F(StorageSink, ABadReadyLineIsASpawnFailure) {
  start("bad-ready");
  send_and_wait("a", text_of(100));
  ASSERT_TRUE(wait_until([&] { return logs_.count("failed to spawn capture embedding worker") == 1; }));
  EXPECT_NE(logs_.find("failed to spawn capture embedding worker")->fields.at("error").find("failed to start"),
            std::string::npos);
  EXPECT_FALSE(embedded("a"));
}

// The capture without a vault goes first: a later one would leave the sink's lookup for the
// capture before it (after its insert) free to be taken for this one's.
TEST_F(StorageSink, CapturesOfAnotherVaultOrWithoutOneAreDropped) {
  mounted_ = false;
  start();
  send("none", text_of(500));
  ASSERT_TRUE(wait_until([&] { return empty_lookups_ > 0; }));  // looked for the vault, found none
  mounted_ = true;
  send("other", text_of(500), "user-b");
  drain_sink();
  EXPECT_EQ(count_items(), 1);  // the marker alone
  EXPECT_TRUE(buffer_.drain().empty());
  EXPECT_TRUE(worker_pids().empty());
}

TEST(NoteBufferOnUnmount, UnmountingOrSwitchingTheVaultEmptiesTheBuffer) {
  vault::VaultRegistry registry;
  note_extractor::note_buffer().push(note_extractor::kSourceMeetingTranscript, "one");
  registry.install({"user-a", nullptr, nullptr, nullptr});
  registry.install({"user-a", nullptr, nullptr, nullptr});  // the same user: kept
  EXPECT_EQ(note_extractor::note_buffer().peek().count, 1u);
  registry.install({"user-b", nullptr, nullptr, nullptr});  // switched
  EXPECT_EQ(note_extractor::note_buffer().peek().count, 0u);
  note_extractor::note_buffer().push(note_extractor::kSourceMeetingTranscript, "two");
  registry.remove();
  EXPECT_EQ(note_extractor::note_buffer().peek().count, 0u);
}

}  // namespace
}  // namespace vantlecor::storage_sink
