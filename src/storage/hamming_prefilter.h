// The bit-vector prefilter ranked in memory. The vector extension's own nearest-neighbour pass
// picks its k rows by rescanning every chunk once per row wanted (n × k work), which dominates a
// search at the prefilter's 512..4096 rows; reading the table's chunk blobs and counting bits is
// linear. The extension's storage layout is checked on every read; anything unexpected makes the
// caller use the extension's own query instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "storage/connection.h"

namespace vantlecor::storage {

// Row ids of the (at most `limit`) vectors of content_embeddings_bits nearest to `bits` by
// Hamming distance, nearest first, equal distances by row id; nullopt when the stored layout is
// not the expected one or cannot be read.
std::optional<std::vector<std::int64_t>> hamming_nearest(const Connection& conn, std::string_view bits,
                                                         std::uint32_t limit);

// One vector ranked by its Hamming distance; equal distances order by row id.
struct HammingRanked {
  std::uint32_t distance;
  std::int64_t rowid;
  auto operator<=>(const HammingRanked&) const = default;
};

// The same ranking over the table's chunks with ids in [first_chunk, last_chunk] only, with
// the distances, nearest first. The `limit` nearest of the whole table are the `limit` nearest
// of the parts' lists joined, so parts can be ranked apart (on different connections).
std::optional<std::vector<HammingRanked>> hamming_nearest_in_chunks(const Connection& conn, std::string_view bits,
                                                                    std::uint32_t limit, std::int64_t first_chunk,
                                                                    std::int64_t last_chunk);

// The table's chunk ids, ascending (empty when they cannot be read).
std::vector<std::int64_t> hamming_chunk_ids(const Connection& conn);

}  // namespace vantlecor::storage
