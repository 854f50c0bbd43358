#include "storage_sink/sink.h"

#include <limits>
#include <mutex>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "storage/content_items.h"
#include "storage/embeddings.h"

namespace vantlecor::storage_sink {

std::vector<embedding::ItemChunk> content_item_chunks(const storage::ContentItem& item) {
  return embedding::item_chunks(
      {item.source_type == storage::SourceType::ScreenCapture, item.timestamp, item.text_content});
}

namespace {

using WorkerPtr = std::unique_ptr<embedding::EmbeddingWorker>;

// A spawn the sink may give up on. The started worker lives here until the spawn's own task
// takes it back; whoever of the two comes last ends it, once: the task drops a worker given up
// on, the sink ends one handed over too late by dropping the job. The sink only ever
// interrupts the worker held here (terminate() ends the task's wait at once), under the mutex.
struct SpawnCell {
  std::mutex mutex;  // guards worker and abandoned
  WorkerPtr worker;
  bool abandoned = false;
};

// One capture's embedding job: the lent worker (ended from the sink's thread at the limit)
// and one outcome per chunk sent.
struct EmbedJob {
  WorkerPtr worker;
  std::vector<base::Result<embedding::Vector>> outcomes;
};

class Sink {
 public:
  Sink(SinkInputs inputs, std::stop_token stop) : in_(std::move(inputs)), clock_(*in_.clock), stop_(std::move(stop)) {
    if (!in_.chunks) in_.chunks = content_item_chunks;
    if (in_.note_buffer == nullptr) in_.note_buffer = &note_extractor::note_buffer();
  }

  void run() {
    if (in_.model_enabled && !(in_.model && in_.model->embedding_files_ready())) {
      log::warn(kSinkTarget,
                "embedding model files not yet on disk at sink start — captures will skip embedding until the setup "
                "wizard downloads the model. The check is re-evaluated per capture so this self-heals when the model "
                "lands.",
                {log::text("model_path", in_.model_path.string())});
    }
    for (;;) {
      std::optional<CapturedItem> got;
      if (slot_) {
        got = in_.captures->recv_for(clock_, in_.limits.idle, stop_);
        if (!got && !stop_.stop_requested() && !in_.captures->closed()) {
          log::debug(
              kSinkTarget, "recycling embedding worker idle for 300s",
              {log::display("idle_secs", std::chrono::duration_cast<std::chrono::seconds>(in_.limits.idle).count())});
          kill_held();
          continue;
        }
      } else {
        got = in_.captures->recv(stop_);
      }
      if (!got) break;
      process(std::move(*got));
    }
    kill_held();
    log::debug(kSinkTarget, "capture output channel closed");
  }

 private:
  void kill_held() {
    if (slot_) embedding::kill_embedding_worker(std::move(slot_));
    chunks_since_spawn_ = 0;
  }

  // The mounted vault's storage when it is the one the capture was taken under.
  std::shared_ptr<storage::Storage> storage_for(const std::string& user_id) const {
    std::optional<vault::MountedVault> mounted = in_.mounted ? in_.mounted() : std::nullopt;
    if (!mounted || !mounted->storage) return nullptr;
    if (mounted->user_id_hash != user_id) {
      log::debug(kSinkTarget, "dropping captured item: taken under another vault");
      return nullptr;
    }
    return mounted->storage;
  }

  template <class T>
  std::optional<T> on_pool(std::move_only_function<T()> work, std::optional<base::Nanos> limit = std::nullopt) {
    return base::wait_on_pool<T>(clock_, in_.spawn_blocking, std::move(work), limit, stop_);
  }

  void process(CapturedItem captured) {
    const storage::ContentItem& item = captured.item;
    log::debug(kSinkTarget, "captured content item",
               {log::text("app_name", item.app_name.value_or("?")), log::text("title", item.title.value_or("?")),
                log::display("text_len", item.text_content.size()),
                log::text("timestamp", storage::content_timestamp_text(item.timestamp))});
    const std::optional<vault::MountedVault> before = in_.mounted ? in_.mounted() : std::nullopt;
    if (!before || !before->storage) {
      log::debug(kSinkTarget, "dropping captured item: no vault mounted");
      return;
    }
    std::shared_ptr<storage::Storage> storage = storage_for(captured.user_id);
    if (!storage) return;

    auto inserted = on_pool<base::Result<std::string>>(
        [storage, copy = item] { return storage::insert_content_item(*storage, copy); });
    if (!inserted) {
      log::error(kSinkTarget, "spawn_blocking join error on insert", {log::text("error", "the task did not run")});
      return;
    }
    if (!*inserted) {
      log::error(kSinkTarget, "failed to persist content item", {log::text("error", inserted->error().chain())});
      return;
    }
    const std::string id = **inserted;
    log::debug(kSinkTarget, "content item persisted", {log::text("id", id)});

    // The vault may have been switched while the insert ran: its text goes to no other notes.
    if (!storage_for(captured.user_id)) return;
    in_.note_buffer->push(note_extractor::kSourceScreenCapture, item.text_content);

    if (base::trim_unicode(item.text_content).size() < kMinEmbedTextBytes) return;
    const std::optional<embedding::EmbeddingFiles> files =
        in_.model ? in_.model->embedding_files_ready() : std::nullopt;
    if (!files) return;
    const auto embedded =
        on_pool<base::Result<bool>>([storage, id] { return storage::is_content_item_embedded(*storage, id); });
    if (embedded && *embedded && **embedded) return;

    WorkerPtr worker = std::move(slot_);
    if (!worker) {
      worker = spawn(*files);
      if (!worker) return;
    }
    const std::vector<embedding::ItemChunk> chunks = in_.chunks(item);
    const std::size_t n = chunks.size();

    auto job = std::make_shared<EmbedJob>();
    embedding::EmbeddingWorker* lent = worker.get();
    job->worker = std::move(worker);
    auto returned = on_pool<bool>(
        [job, lent, chunks]() mutable {
          for (const auto& chunk : chunks) {
            job->outcomes.push_back(lent->embed(chunk.text));
            if (!job->outcomes.back()) break;  // later chunks are not sent
          }
          return true;
        },
        in_.limits.embed);
    if (!returned) {
      if (stop_.stop_requested()) return;
      log::error(kSinkTarget, "capture embedding timed out (30s) — worker abandoned");
      // The worker is given up on: end its child now, so its job returns and drops it.
      lent->terminate();
      chunks_since_spawn_ = 0;
      return;
    }
    worker = std::move(job->worker);

    bool had_error = false;
    std::vector<storage::EmbeddedChunk> entries;
    for (std::size_t i = 0; i < job->outcomes.size(); ++i) {
      auto& outcome = job->outcomes[i];
      if (!outcome) {
        log::error(kSinkTarget, "capture chunk embed failed",
                   {log::text("error", outcome.error().chain()), log::display("chunk_index", i)});
        had_error = true;
        continue;
      }
      entries.push_back({chunks[i].text, std::move(*outcome), chunks[i].content_time, static_cast<std::uint32_t>(i)});
    }
    if (!entries.empty()) store(storage, id, std::move(entries), n);

    const std::uint64_t total = static_cast<std::uint64_t>(chunks_since_spawn_) + n;
    chunks_since_spawn_ = total > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                            : static_cast<std::uint32_t>(total);
    if (chunks_since_spawn_ >= kRecycleAfterChunks || had_error) {
      log::debug(kSinkTarget, "recycling embedding worker",
                 {log::display("chunks_since_spawn", chunks_since_spawn_), log::display("had_error", had_error)});
      embedding::kill_embedding_worker(std::move(worker));
      chunks_since_spawn_ = 0;
      (void)clock_.sleep_for(in_.limits.recycle_pause, stop_);
      return;
    }
    slot_ = std::move(worker);
  }

  // A new ready worker, or none after logging why.
  WorkerPtr spawn(const embedding::EmbeddingFiles& files) {
    auto cell = std::make_shared<SpawnCell>();
    auto spawned = on_pool<base::Result<WorkerPtr>>(
        [cell, files, options = in_.worker]() -> base::Result<WorkerPtr> {
          auto started = embedding::EmbeddingWorker::start(files.model_path, files.tokenizer_path, options);
          if (!started) return started;
          embedding::EmbeddingWorker* waiting = started->get();
          {
            std::lock_guard lock(cell->mutex);
            if (cell->abandoned) return base::fail("the sink gave up on this worker");  // dropping it ends the child
            cell->worker = std::move(*started);
          }
          // The sink may terminate it meanwhile, never end it: the cell keeps it alive.
          base::Status ready = waiting->wait_ready();
          WorkerPtr worker;
          {
            std::lock_guard lock(cell->mutex);
            worker = std::move(cell->worker);
            if (cell->abandoned) return base::fail("the sink gave up on this worker");
          }
          if (!ready) return base::fail(std::move(ready).error());
          return worker;
        },
        in_.limits.spawn);
    if (!spawned) {
      if (stop_.stop_requested()) return nullptr;
      log::error(kSinkTarget, "capture embedding worker spawn timed out (60s)");
      std::lock_guard lock(cell->mutex);
      cell->abandoned = true;
      if (cell->worker) cell->worker->terminate();  // its task wakes, takes it back and ends it
      return nullptr;
    }
    if (!*spawned) {
      log::error(kSinkTarget, "failed to spawn capture embedding worker",
                 {log::text("error", spawned->error().chain())});
      return nullptr;
    }
    WorkerPtr worker = std::move(**spawned);
    log::info(kSinkTarget, "capture embedding worker spawned", {log::display("pid", worker->pid())});
    chunks_since_spawn_ = 0;
    return worker;
  }

  // Stores the embedded chunks; the item is marked only when its whole chunk list is stored,
  // so a partly embedded item is completed later by the embedding drain.
  void store(const std::shared_ptr<storage::Storage>& storage, const std::string& id,
             std::vector<storage::EmbeddedChunk> entries, std::size_t n) {
    const bool whole = entries.size() == n;
    base::Clock* clock = &clock_;
    auto stored = on_pool<base::Result<std::uint64_t>>(
        [storage, id, entries = std::move(entries), whole, clock]() -> base::Result<std::uint64_t> {
          const std::uint64_t count = VTRY(storage::store_item_embeddings(*storage, id, entries));
          if (whole && count == entries.size()) VTRY(storage::mark_content_item_embedded(*storage, id, *clock));
          return count;
        });
    if (!stored) {
      log::error(kSinkTarget, "spawn_blocking join error on embedding store",
                 {log::text("error", "the task did not run")});
    } else if (!*stored) {
      log::error(kSinkTarget, "failed to store embedding chunks", {log::text("error", stored->error().chain())});
    } else if (**stored == 0) {
      log::error(kSinkTarget, "no embedding chunk could be stored — item left unmarked", {log::text("id", id)});
    } else {
      log::debug(kSinkTarget, "captured item embedded", {log::text("id", id), log::display("chunks", n)});
    }
  }

  SinkInputs in_;
  base::Clock& clock_;
  std::stop_token stop_;
  WorkerPtr slot_;  // the held worker between captures
  std::uint32_t chunks_since_spawn_ = 0;
};

}  // namespace

void capture_storage_sink(SinkInputs inputs, std::stop_token stop) {
  Sink sink(std::move(inputs), std::move(stop));
  sink.run();
}

}  // namespace vantlecor::storage_sink
