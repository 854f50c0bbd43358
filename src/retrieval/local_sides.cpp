#include "retrieval/local_sides.h"

#include <chrono>
#include <utility>

#include "base/log.h"
#include "storage/keyword_search.h"
#include "storage/vector_search.h"

namespace vantlecor::retrieval {

namespace {

constexpr std::string_view kSidesTarget = "vantlecor_desktop_lib::retrieval";
constexpr std::int64_t kSlowEmbedMs = 250;

// The vector side, on its own thread: nothing when the index or the model's files are
// missing; else the query embedded as a search query, then the nearest chunks.
SideResult vector_side(const HybridSources& sources, const std::string& q,
                       const std::optional<storage::SearchFilter>& filter, std::uint32_t k) {
  if (!sources.vector_index_available() || !sources.embedder || !sources.embedder->embedding_files_ready())
    return SideHits{};
  const base::SteadyTime start = sources.clock->steady_now();
  auto embedded = sources.embedder->query_embedding_prefix(q);
  if (!embedded) return base::fail(base::Error::wrap("embed query for vector search", std::move(embedded).error()));
  const auto embed_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(sources.clock->steady_now() - start).count();
  if (embed_ms >= kSlowEmbedMs) log::info(kSidesTarget, "slow local-hybrid query embed", {log::display("embed_ms", embed_ms)});
  return storage::vector_search(*sources.storage, *embedded, k, filter ? &*filter : nullptr);
}

}  // namespace

std::optional<LocalSides> run_local_sides(const HybridSources& sources, std::string query,
                                          std::string word_expression, std::string trigram_expression,
                                          const storage::SearchFilter* filter, std::uint32_t k,
                                          std::stop_token stop) {
  const std::optional<storage::SearchFilter> own_filter = filter != nullptr ? std::optional(*filter) : std::nullopt;
  base::FanOut<SideResult> sides(*sources.pool);
  sides.add([sources, q = std::move(query), own_filter, k] { return vector_side(sources, q, own_filter, k); });
  sides.add([storage = sources.storage, word = std::move(word_expression), trigram = std::move(trigram_expression),
             own_filter, k] { return storage::keyword_search(*storage, word, trigram, k, own_filter ? &*own_filter : nullptr); });
  auto outcomes = sides.wait(std::move(stop));
  if (!outcomes) return std::nullopt;
  return LocalSides{std::move((*outcomes)[0]), std::move((*outcomes)[1])};
}

SideHits side_hits(base::JobOutcome<SideResult>& outcome, std::string_view target, std::string_view errored,
                   std::string_view raised) {
  if (!outcome) {
    log::warn(target, raised, {log::text("error", base::fault_text(outcome.error()))});
    return {};
  }
  if (!*outcome) {
    log::warn(target, errored, {log::text("error", outcome->error().chain())});
    return {};
  }
  return std::move(**outcome);
}

}  // namespace vantlecor::retrieval
