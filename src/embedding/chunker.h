// Texts cut into the pieces that are embedded one vector each: at most 1500 bytes, cut at a
// paragraph break, else a sentence end, else a space, with 150 bytes of overlap. Stored chunks
// are numbered by their position, so the cuts must stay exactly as they are.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace vantlecor::embedding {

inline constexpr std::size_t kMaxChunkBytes = 1500;
inline constexpr std::size_t kChunkOverlapBytes = 150;

// The chunks of `text` in order; none when it is blank. Cuts never fall inside a character.
// Pure; any thread.
std::vector<std::string> chunk_text(std::string_view text);

// What `item_chunks` reads of a content item.
struct ChunkSource {
  bool screen_capture = false;  // split into dated segments first
  base::SystemTime timestamp{};
  std::string_view text;
};

struct ItemChunk {
  std::optional<std::string> content_time;  // RFC 3339 in UTC ("+00:00") of the chunk's segment
  std::string text;
  bool operator==(const ItemChunk&) const = default;
};

// The chunks of one item in order (their positions are the stored chunk indexes). A screen
// capture is first cut into dated segments anchored at its timestamp in the local time zone.
std::vector<ItemChunk> item_chunks(const ChunkSource& item);

}  // namespace vantlecor::embedding
