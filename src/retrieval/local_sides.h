// The two sides of a local vault search, run side by side on the blocking pool: the nearest
// embedded chunks to the query, and the full-text matches of its word and trigram
// expressions. The hybrid retriever and the content search each fuse the two lists their own
// way; both start them here.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/fan_out.h"
#include "retrieval/hybrid.h"
#include "storage/search_filter.h"

namespace vantlecor::retrieval {

using SideHits = std::vector<storage::ContentChunkHit>;
using SideResult = base::Result<SideHits>;

// How each side ended: its hits, its error, or the exception it raised.
struct LocalSides {
  base::JobOutcome<SideResult> vector;
  base::JobOutcome<SideResult> keyword;
};

// Both sides asked for `k` hits each, with copies of `filter`. The vector side embeds `query`
// and is empty, silently, when the vector index or the model's files are missing. None once
// `stop` came first (the sides then run on and their results are dropped). Blocks.
std::optional<LocalSides> run_local_sides(const HybridSources& sources, std::string query,
                                          std::string word_expression, std::string trigram_expression,
                                          const storage::SearchFilter* filter, std::uint32_t k,
                                          std::stop_token stop = {});

// A side's hits; none, after one warning under `target` with the field `error`, when it
// failed (`errored`) or raised (`raised`).
SideHits side_hits(base::JobOutcome<SideResult>& outcome, std::string_view target, std::string_view errored,
                   std::string_view raised);

}  // namespace vantlecor::retrieval
