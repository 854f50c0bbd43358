#include "embedding/drain.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "base/time.h"
#include "embedding/chunker.h"
#include "storage/content_items.h"
#include "storage/embeddings.h"
#include "storage/unembedded_items.h"

namespace vantlecor::embedding {

namespace {

constexpr std::string_view kDrainTarget = "vantlecor_desktop_lib::embedding::drain";

// Runs `call` on a thread of its own and waits for it on `clock` for at most `limit`. When the
// limit passes, the worker is terminated, which makes the call's wait fail at once; the thread
// is always joined before this returns.
template <class T>
base::Result<T> within_limit(base::Clock& clock, std::chrono::milliseconds limit, EmbeddingWorker& worker,
                             std::string_view what, const std::function<base::Result<T>()>& call) {
  std::mutex mutex;  // guards result
  std::optional<base::Result<T>> result;
  auto finished = std::make_shared<base::Wakeup>();
  std::thread runner([&] {
    auto r = call();
    {
      std::lock_guard lock(mutex);
      result = std::move(r);
    }
    finished->notify();
  });
  const base::SteadyTime deadline = clock.steady_now() + limit;
  bool timed_out = false;
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (result) break;
    }
    const base::SteadyTime now = clock.steady_now();
    if (now >= deadline) {
      timed_out = true;
      worker.terminate();
      break;
    }
    (void)clock.wait_for(*finished, deadline - now);  // woken by the call's end or the time
  }
  runner.join();
  if (timed_out) {
    return base::fail(
        fmt::format("{} took longer than {} s", what, std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
  }
  return std::move(*result);
}

// What the drain reads of an unembedded row.
ChunkSource drain_chunk_source(const storage::UnembeddedItem& item, const base::Clock& clock) {
  const auto type = storage::source_type_parse(item.source_type);
  auto timestamp = base::parse_rfc3339(item.timestamp);
  // An unknown source type is read like a screen capture; an unreadable time as now.
  return {!type || *type == storage::SourceType::ScreenCapture, timestamp ? *timestamp : clock.now(),
          item.text_content};
}

// One call's workers: the first start, and a replacement for each broken one up to the limit.
class DrainWorkers {
 public:
  DrainWorkers(const EmbeddingFiles& files, const DrainOptions& options, base::Clock& clock)
      : files_(files), options_(options), clock_(clock) {}
  ~DrainWorkers() { kill_embedding_worker(std::move(worker_)); }

  // The running worker, started when there is none.
  base::Result<EmbeddingWorker*> get() {
    if (worker_) return worker_.get();
    if (started_ > options_.max_restarts)
      return base::fail(fmt::format("more than {} worker restarts", options_.max_restarts));
    ++started_;
    auto worker = VTRY(EmbeddingWorker::start(files_.model_path, files_.tokenizer_path, options_.worker));
    EmbeddingWorker& w = *worker;
    const std::function<base::Result<bool>()> ready = [&w]() -> base::Result<bool> {
      VTRY(w.wait_ready());
      return true;
    };
    auto waited = within_limit<bool>(clock_, options_.spawn_limit, w, "embedding worker start", ready);
    if (!waited) return base::fail(waited.error());
    worker_ = std::move(worker);
    return worker_.get();
  }

  // One chunk through the running worker, bounded by the embed limit. A broken worker is
  // killed, so the next get() starts another.
  base::Result<Vector> embed(const std::string& text) {
    EmbeddingWorker* worker = VTRY(get());
    const std::function<base::Result<Vector>()> call = [worker, &text] { return worker->embed(text); };
    auto vector = within_limit<Vector>(clock_, options_.embed_limit, *worker, "embedding a chunk", call);
    if (!vector && !vector.error().is(kWorkerRefusedText)) kill_embedding_worker(std::move(worker_));
    return vector;
  }

 private:
  const EmbeddingFiles& files_;
  const DrainOptions& options_;
  base::Clock& clock_;
  std::unique_ptr<EmbeddingWorker> worker_;
  int started_ = 0;
};

enum class ChunkOutcome { Embedded, SkipItem, StopBatch };

void warn_item(std::string_view message, const std::string& id, const base::Error* error = nullptr) {
  if (error) {
    log::warn(kDrainTarget, message, {log::text("error", error->chain()), log::text("content_item_id", id)});
  } else {
    log::warn(kDrainTarget, message, {log::text("content_item_id", id)});
  }
}

// Stores what the item gave and marks it; true when it was marked.
bool store_and_mark(storage::Storage& storage, const std::string& id, const std::vector<storage::EmbeddedChunk>& chunks,
                    const base::Clock& clock) {
  auto stored = storage::store_item_embeddings(storage, id, chunks);
  if (!stored) {
    warn_item("embed drain: failed to store chunks", id, &stored.error());
    return false;
  }
  if (*stored == 0) {
    warn_item("embed drain: no chunk could be stored — will retry next cycle", id);
    return false;
  }
  if (auto marked = storage::mark_content_item_embedded(storage, id, clock); !marked) {
    warn_item("embed drain: mark_embedded failed", id, &marked.error());
    return false;
  }
  return true;
}

}  // namespace

void DrainSkips::record_skip(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (std::find(given_up_.begin(), given_up_.end(), id) != given_up_.end()) return;
  auto it = skips_.find(id);
  if (it == skips_.end()) {
    if (skips_.size() >= kMaxRemembered) return;  // full: this one is not counted
    it = skips_.emplace(id, 0).first;
  }
  if (++it->second < kSkipsBeforeGivingUp) return;
  skips_.erase(it);
  if (given_up_.size() >= kMaxRemembered) return;
  given_up_.push_back(id);
  log::warn(kDrainTarget, "embed drain: giving up on item until restart", {log::text("content_item_id", id)});
}

std::vector<std::string> DrainSkips::given_up() const {
  std::lock_guard lock(mutex_);
  return given_up_;
}

DrainSkips& process_drain_skips() {
  static DrainSkips skips;
  return skips;
}

base::Result<std::size_t> embed_drain(storage::Storage& storage, const TextEmbedder& model,
                                      const DrainOptions& options) {
  const auto files = model.embedding_files_ready();
  if (!files) return std::size_t{0};
  base::Clock& clock = options.clock ? *options.clock : base::real_clock();
  DrainSkips& skips = options.skips ? *options.skips : process_drain_skips();

  auto items = VTRY(storage::find_unembedded_items(storage, kDrainBatchSize, skips.given_up()));
  std::erase_if(items, [&](const storage::UnembeddedItem& item) {
    if (base::trim_unicode(item.text_content).size() >= kDrainMinTextBytes) return false;
    (void)storage::mark_content_item_embedded(storage, item.id, clock);  // retried never: too short to embed
    return true;
  });
  if (items.empty()) return std::size_t{0};

  DrainWorkers workers(*files, options, clock);
  if (auto first = workers.get(); !first) {
    return base::fail("embed drain: failed to spawn worker: " + first.error().chain());
  }

  std::size_t count = 0;
  bool stopped = false;
  for (const auto& item : items) {
    std::vector<storage::EmbeddedChunk> embedded;
    bool skipped = false;
    std::uint32_t index = 0;
    for (auto& chunk : item_chunks(drain_chunk_source(item, clock))) {
      auto vector = workers.embed(chunk.text);
      if (!vector && !vector.error().is(kWorkerRefusedText)) {
        // A broken worker: a fresh one gets this chunk once more.
        if (auto retry_worker = workers.get(); !retry_worker) {
          warn_item("embed drain: chunk embed failed — stopping batch", item.id, &vector.error());
          stopped = true;
          break;
        }
        vector = workers.embed(chunk.text);
      }
      if (!vector) {
        warn_item("embed drain: chunk embed failed — skipping item", item.id, &vector.error());
        skips.record_skip(item.id);
        skipped = true;
        break;
      }
      embedded.push_back({std::move(chunk.text), std::move(*vector), std::move(chunk.content_time), index++});
    }
    if (stopped) break;
    if (skipped || embedded.empty()) continue;
    if (store_and_mark(storage, item.id, embedded, clock)) ++count;
  }
  log::debug(kDrainTarget, "embed drain: batch complete", {log::display("count", count)});
  return count;
}

}  // namespace vantlecor::embedding
