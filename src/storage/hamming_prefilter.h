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

}  // namespace vantlecor::storage
