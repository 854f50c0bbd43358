// Chunk embeddings of content items. Each stored chunk is four rows under one row id: the
// vector in content_embeddings, its bit form in content_embeddings_bits, its raw float bytes
// in content_embeddings_float and the chunk row in content_embedding_chunks.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "storage/connection.h"
#include "storage/database.h"
#include "storage/schema.h"

namespace vantlecor::storage {

inline constexpr std::string_view kEmbeddingModelVersion = "snowflake-arctic-embed-s@384+title";

struct EmbeddedChunk {
  std::string text;
  std::vector<float> embedding;  // 384 values for the vault's tables
  std::optional<std::string> content_time;
  std::uint32_t index = 0;  // position of the chunk within its item
};

// ceil(n/8) bytes; value i sets bit (i mod 8) of byte i/8 when it is strictly above 0.
std::string quantize_to_bits(std::span<const float> values);
// The values as little-endian IEEE 754 singles, 4 bytes each.
std::string float_blob(std::span<const float> values);
// The inverse: every whole 4 bytes of `blob` as one value; 1 to 3 trailing bytes are ignored.
std::vector<float> floats_from_blob(std::string_view blob);

// Stores the chunks of one item in one transaction; returns how many of them are stored on
// return (those already present count). A chunk that cannot be stored whole leaves no row
// behind and is logged. `vectors_enabled` is the process-wide vector switch.
base::Result<std::uint64_t> store_item_embeddings(Storage& storage, std::string_view content_item_id,
                                                  std::span<const EmbeddedChunk> chunks,
                                                  bool vectors_enabled = vector_search_enabled());

// Removes the chunks and vectors of the items on `conn` (usually the writer inside the
// caller's transaction); with `clear_channel_index` also their channel message index rows.
// Goes through every item and returns the first failure, if any.
base::Status delete_item_embeddings(const Connection& conn, std::span<const std::string> content_item_ids,
                                    bool clear_channel_index, bool vectors_enabled = vector_search_enabled());

// Sets last_embedded_at to now; an unknown id changes nothing.
base::Status mark_content_item_embedded(Storage& storage, std::string_view content_item_id,
                                        const base::Clock& clock = base::real_clock());

// True when at least one chunk row exists for the item (on the blocking pool).
std::future<base::Result<bool>> has_embedding_chunks(std::shared_ptr<Storage> storage, std::string content_item_id);

// True when the item exists and has been marked embedded. Blocking; call from the pool.
base::Result<bool> is_content_item_embedded(Storage& storage, std::string_view content_item_id);

}  // namespace vantlecor::storage
