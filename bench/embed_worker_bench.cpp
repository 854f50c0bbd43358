// The embedding worker's figures.
// Drain: 50 items of about 4 KB (about 3 chunks each) on an encrypted vault, drained through
// the worker child (the built program), against the same chunks embedded in process by
// EmbeddingModel (the floor), on a random BERT of the published embedder's size (12 layers,
// hidden 384) at one thread; and the time from spawn to the ready line.
// Segments and chunks: item_chunks over a 1 MB capture text with a dateline every 20 lines,
// against the bare-time pattern alone matched over the same lines (the floor).
// Usage: embed_worker_bench [rounds]   (default 1, about 3 minutes a round; the model is cached)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "bench_command.h"
#include "embedding/chunker.h"
#include "embedding/drain.h"
#include "embedding/temporal_segments.h"
#include "embedding/worker.h"
#include "median_time.h"
#include "storage/content_items.h"
#include "storage/database.h"
#include "storage/schema.h"
#include "storage/vector_extension.h"

namespace {

using namespace vantlecor;
using Clock = std::chrono::steady_clock;

const std::filesystem::path kDir = std::filesystem::temp_directory_path() / "vantlecor-embed-worker-bench";
const std::filesystem::path kSource = VANTLECOR_SOURCE_DIR;

double worker_ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <class R>
auto worker_bench_ok(R&& r, const char* what) {
  if (!r) die(std::string(what) + ": " + r.error().chain());
  if constexpr (!std::is_void_v<typename std::decay_t<R>::value_type>) return std::move(*r);
}

// A text of about `bytes` of words and sentences.
std::string prose(std::mt19937& rng, std::size_t bytes) {
  static const std::vector<std::string> words = {"the",   "meeting", "budget",  "review",   "tomorrow", "project",
                                                 "notes", "client",  "invoice", "schedule", "update",   "draft"};
  std::string text;
  while (text.size() < bytes) {
    text += words[rng() % words.size()];
    text += rng() % 9 == 0 ? ". " : " ";
  }
  return text;
}

class OneThreadFiles final : public embedding::TextEmbedder {
 public:
  explicit OneThreadFiles(embedding::EmbeddingFiles files) : files_(std::move(files)) {}
  std::optional<embedding::EmbeddingFiles> embedding_files_ready() const override { return files_; }
  base::Result<embedding::Vector> query_embedding_prefix(std::string_view) override { return base::fail("unused"); }
  base::Result<embedding::Vector> embed_text_lazy(std::string_view) override { return base::fail("unused"); }

 private:
  embedding::EmbeddingFiles files_;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  ::setenv("VANTLECOR_EMBED_THREADS", "1", 1);  // the worker and the floor alike
  std::filesystem::create_directories(kDir);
  const auto model_path = kDir / "bert_bench12.onnx";
  if (!std::filesystem::exists(model_path)) {
    run_command("/usr/bin/python3 " + (kSource / "scripts/onnx/export_bert.py").string() + " " + kDir.string() +
                " --bench12 2>/dev/null");
  }
  const auto words_path = kDir / "words.json";
  if (!base::write_file_atomic(words_path, nlohmann::json::array({"meeting", "budget"}).dump())) die("words");
  run_command("/usr/bin/python3 " + (kSource / "scripts/embed/make_tokenizers.py").string() + " " + kDir.string() +
              " --bench " + words_path.string() + " >/dev/null");
  const auto tokenizer_path = kDir / "bench.json";

  // The drain's items and their chunks.
  std::mt19937 rng(11);
  std::vector<std::string> texts;
  std::vector<std::string> chunks;
  for (int i = 0; i < 50; ++i) {
    texts.push_back(prose(rng, 4000));
    for (auto& c : embedding::chunk_text(texts.back())) chunks.push_back(std::move(c));
  }

  worker_bench_ok(storage::register_vector_extension(), "vector extension");
  auto model = worker_bench_ok(embedding::EmbeddingModel::load(model_path, tokenizer_path), "load model");
  std::vector<double> floor_ms, drain_ms, ready_ms;
  storage::DbKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  embedding::DrainOptions options;
  options.worker.program = VANTLECOR_DESKTOP_EXE;
  embedding::DrainSkips skips;
  options.skips = &skips;
  OneThreadFiles files({model_path, tokenizer_path});
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    for (const auto& chunk : chunks) worker_bench_ok(model.embed(chunk), "embed in process");
    floor_ms.push_back(worker_ms_since(t0));

    const auto db = kDir / "drain.db";
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db.string() + suffix);
    auto conn = worker_bench_ok(storage::storage_open_encrypted(db, key), "open vault");
    worker_bench_ok(storage::storage_migrate(conn), "migrate");
    storage::Storage vault(std::move(conn));
    for (const auto& text : texts) {
      storage::ContentItem item;
      item.source_type = storage::SourceType::Document;
      item.source_id = std::to_string(std::hash<std::string>{}(text));
      item.text_content = text;
      worker_bench_ok(storage::insert_content_item(vault, item), "insert");
    }
    t0 = Clock::now();
    const auto done = worker_bench_ok(embedding::embed_drain(vault, files, options), "drain");
    drain_ms.push_back(worker_ms_since(t0));
    if (done != texts.size()) die("the drain embedded " + std::to_string(done) + " items");

    t0 = Clock::now();
    auto worker =
        worker_bench_ok(embedding::spawn_embedding_worker(model_path, tokenizer_path, options.worker), "spawn");
    ready_ms.push_back(worker_ms_since(t0));
    embedding::kill_embedding_worker(std::move(worker));
  }
  std::sort(floor_ms.begin(), floor_ms.end());
  std::sort(drain_ms.begin(), drain_ms.end());
  std::sort(ready_ms.begin(), ready_ms.end());
  const double floor = floor_ms[floor_ms.size() / 2], drain = drain_ms[drain_ms.size() / 2],
               ready = ready_ms[ready_ms.size() / 2];
  std::printf("drain: 50 items, %zu chunks, 12 layers hidden 384, 1 thread, median of %d rounds\n", chunks.size(),
              rounds);
  std::printf("  in process (floor)   %8.1f ms\n", floor);
  std::printf("  drain via the worker %8.1f ms   = %.3f x floor; less one spawn %.3f x (aim: at most 1.15)\n", drain,
              drain / floor, (drain - ready) / floor);
  std::printf("  spawn to ready       %8.1f ms\n", ready);

  // Segments and chunks of a 1 MB capture.
  std::string capture;
  std::vector<std::string> lines;
  for (int line = 0; capture.size() < (1u << 20); ++line) {
    std::string text = line % 20 == 0 ? (line % 40 == 0 ? "Yesterday at 4:02 pm" : "March 3, 2025 10:15 am")
                                      : prose(rng, 40 + rng() % 60);
    capture += text + "\n";
    lines.push_back(std::move(text));
  }
  const embedding::ChunkSource source{true, std::chrono::system_clock::now(), capture};
  std::size_t produced = 0;
  const double chunked_us = bench_median_us(rounds, [&] { produced = embedding::item_chunks(source).size(); });
  const auto& bare = embedding::dateline_patterns().bare_time;
  std::size_t matches = 0;
  const double floor_us = bench_median_us(rounds, [&] {
    matches = 0;
    for (const auto& line : lines) matches += bare.search(line) ? 1 : 0;
  });
  std::printf("item_chunks over %.2f MB, %zu lines, a dateline every 20 (%zu chunks; %zu bare-time matches)\n",
              static_cast<double>(capture.size()) / (1 << 20), lines.size(), produced, matches);
  std::printf("  item_chunks          %8.2f ms\n", chunked_us / 1000);
  std::printf("  bare-time pattern    %8.2f ms   (floor)\n", floor_us / 1000);
  std::printf("  ratio                %8.2f x    (aim: at most 4)\n", chunked_us / floor_us);
  return 0;
}
