// Nearest-chunk search over the stored embeddings. Until the bit-vector backfill is done the
// vector table answers directly; afterwards a Hamming prefilter over the binary copies picks
// candidates, a join narrows them to the wanted source types, and exact cosine ranks them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "storage/database.h"
#include "storage/search_filter.h"

namespace vantlecor::storage {

// How many scored candidates a search keeps: k × 8 when the filter can discard hits, else k × 3.
std::uint32_t vector_candidate_budget(std::uint32_t k, const SearchFilter* filter);
// How many rows the Hamming prefilter asks for: budget × 4 within [512, 4096].
std::uint32_t vector_prefilter_limit(std::uint32_t budget);
// The cosine distance of a query and a stored little-endian float blob (1.0 when either is all zeros).
float rescore_distance(std::span<const float> query, std::string_view blob);
// False for a query of (near) zero length: every similarity to it is 0, on every search path.
bool has_direction(std::span<const float> query);

// At most k hits, best first. Blocks; run it on the blocking pool.
base::Result<std::vector<ContentChunkHit>> vector_search(Storage& storage, std::span<const float> query,
                                                         std::uint32_t k, const SearchFilter* filter);

}  // namespace vantlecor::storage
