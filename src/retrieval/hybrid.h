// Vault content for a free-text question, found by meaning and by words at once: a vector
// search over the embedded chunks with the question's embedding, and a full-text search over
// the word and trigram indexes, run side by side on the blocking pool. The two ranked lists
// are fused by reciprocal rank (1 / (rank + 60) from each list that holds an item), so an
// item both find rises above one found by either. A failing side is logged and the other's
// list is used alone; the call always ends with a list.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/thread_pool.h"
#include "embedding/lazy.h"
#include "retrieval/candidate.h"
#include "storage/database.h"
#include "storage/schema.h"
#include "storage/search_filter.h"

namespace vantlecor::retrieval {

inline constexpr std::size_t kKeywordSnippetChars = 1500;

// What a search reads and where its two sides run. Shared with both sides, which may outlive
// an abandoned call: the pool and the clock must live as long as the program.
struct HybridSources {
  std::shared_ptr<storage::Storage> storage;
  std::shared_ptr<embedding::TextEmbedder> embedder;  // null: no vector side
  // Whether the vault's vector table can be searched; read on each call.
  bool (*vector_index_available)() = storage::vector_search_enabled;
  base::ThreadPool* pool = &base::blocking_pool();
  base::Clock* clock = &base::real_clock();  // times the query embedding
};

// At most `result_limit` candidates, best first, each with a "local-vector" and/or
// "local-fts5" hit. A blank question gives none and starts no search. `phrase` (the trimmed
// question when absent) makes the trigram phrase and places the snippet of a keyword hit,
// whose long text is cut to about 1500 characters around it; a vector hit keeps its chunk.
// Each side asks for max(per_list_limit, 1) hits. The vector side is skipped, silently, when
// the vector index or the model's files are not there. Blocks. Once `stop` is requested the
// call returns an empty list without waiting: a search already running finishes on its
// worker and its result is dropped.
std::vector<RetrievalCandidate> retrieve_local_hybrid(const HybridSources& sources, std::string_view query,
                                                      std::optional<std::string_view> phrase,
                                                      const storage::SearchFilter* filter, std::uint32_t result_limit,
                                                      std::uint32_t per_list_limit, std::stop_token stop = {});

}  // namespace vantlecor::retrieval
