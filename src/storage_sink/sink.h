// The capture storage sink: the thread that turns each kept screen capture into stored,
// searchable knowledge. It stores the item in the vault it was taken under, feeds its text to
// the note buffer and has it embedded by a worker child of its own, which it keeps warm
// between captures, recycles after 100 chunks or a failed chunk and kills when idle or when a
// time limit gives up on it. Runs until the capture channel is closed; all of its state (the
// worker slot, the chunk count) belongs to its thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/pool_wait.h"
#include "embedding/chunker.h"
#include "embedding/lazy.h"
#include "embedding/worker.h"
#include "note_extractor/buffer.h"
#include "storage_sink/captured_item.h"
#include "vault/registry.h"

namespace vantlecor::storage_sink {

inline constexpr std::string_view kSinkTarget = "vantlecor_desktop_lib::storage_sink";

inline constexpr std::size_t kMinEmbedTextBytes = 50;
inline constexpr std::uint32_t kRecycleAfterChunks = 100;

struct SinkLimits {
  std::chrono::milliseconds spawn{60'000};       // from submitting the spawn to the ready line
  std::chrono::milliseconds embed{30'000};       // all chunks of one capture together
  std::chrono::milliseconds idle{300'000};       // a held worker without captures is killed
  std::chrono::milliseconds recycle_pause{200};  // after a recycle kill
};

struct SinkInputs {
  base::Clock* clock = nullptr;
  std::shared_ptr<CaptureChannel> captures;
  // The mounted vault (its user and storage); none while no vault is mounted.
  std::function<std::optional<vault::MountedVault>()> mounted;
  // The model files when embedding is enabled and both exist.
  std::shared_ptr<embedding::TextEmbedder> model;
  bool model_enabled = true;
  std::filesystem::path model_path;  // named in the start warning
  embedding::WorkerOptions worker;
  // The chunk list of one item (default: the item chunker).
  std::function<std::vector<embedding::ItemChunk>(const storage::ContentItem&)> chunks;
  // Runs blocking work on the pool; false when it was not taken.
  base::SpawnBlocking spawn_blocking;
  note_extractor::NoteBuffer* note_buffer = nullptr;  // default: the process's
  SinkLimits limits;
};

// The chunks of a content item as the embedding stores them.
std::vector<embedding::ItemChunk> content_item_chunks(const storage::ContentItem& item);

// Runs until the channel is closed (or `stop`), then kills a held worker.
void capture_storage_sink(SinkInputs inputs, std::stop_token stop = {});

}  // namespace vantlecor::storage_sink
