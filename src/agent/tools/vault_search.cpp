#include "agent/tools/vault_search.h"

#include <exception>
#include <unordered_set>
#include <utility>

#include "agent/tools/conventions.h"
#include "base/log.h"
#include "retrieval/evidence.h"
#include "retrieval/hybrid.h"
#include "retrieval/source_texts.h"

namespace vantlecor::agent::tools {

namespace {

constexpr std::string_view kTarget = "vantlecor_desktop_lib::agent::tools";

// The distinct item ids of `hits`, in order of first appearance.
std::vector<std::string> distinct_ids(const std::vector<VaultSearchHit>& hits) {
  std::vector<std::string> ids;
  std::unordered_set<std::string_view> seen;
  for (const VaultSearchHit& hit : hits) {
    if (seen.insert(hit.candidate.id).second) ids.push_back(hit.candidate.id);
  }
  return ids;
}

// The texts of `ids`, read here; a read that raises leaves every text out, so each excerpt is
// then cut from its chunk alone (the search itself still answers).
std::map<std::string, std::string> load_texts_once(const VaultSearchSeams& seams, const std::vector<std::string>& ids,
                                                   storage::Storage& storage) {
  if (ids.empty()) return {};
  try {
    return seams.load_texts(ids, storage);
  } catch (const std::exception& e) {
    log::warn(kTarget, "vault search: loading item texts failed", {log::text("error", e.what())});
  } catch (...) {
    log::warn(kTarget, "vault search: loading item texts failed", {log::text("error", "unknown exception")});
  }
  return {};
}

}  // namespace

VaultSearchSeams default_vault_search_seams() {
  return {
      .retrieve = [](const ToolContext& context, std::string_view query, const storage::SearchFilter& filter,
                     std::uint32_t limit) -> base::Result<std::vector<retrieval::RetrievalCandidate>> {
        const retrieval::HybridSources sources{.storage = context.storage, .embedder = context.embedder};
        return retrieval::retrieve_local_hybrid(sources, query, query, &filter, limit, limit);
      },
      .load_texts = [](const std::vector<std::string>& ids,
                       storage::Storage& storage) { return retrieval::load_source_texts(ids, storage); },
  };
}

ToolOutcome<std::vector<VaultSearchHit>> vault_search(
    const VaultSearchSeams& seams, const ToolContext& context, const VaultSearchRequest& request,
    const std::function<bool(const retrieval::RetrievalCandidate&)>& keep) {
  auto storage = tool_storage(context);
  if (!storage) return std::unexpected(storage.error());
  storage::SearchFilter filter;
  filter.source_types = std::vector<std::string>{std::string(request.source_type)};
  filter.min_timestamp = request.min_timestamp;
  filter.max_timestamp = request.max_timestamp;
  auto found = seams.retrieve(context, request.query, filter, request.limit);
  if (!found) return std::unexpected(ToolError::execution_failed(std::move(found).error()));

  std::vector<VaultSearchHit> hits;
  hits.reserve(found->size());
  for (retrieval::RetrievalCandidate& candidate : *found) {
    if (!keep || keep(candidate)) hits.push_back({std::move(candidate), {}});
  }
  const auto texts = load_texts_once(seams, distinct_ids(hits), **storage);
  static const std::string kNoText;
  for (VaultSearchHit& hit : hits) {
    const auto text = texts.find(hit.candidate.id);
    hit.excerpt = retrieval::materialize_doc_evidence(text == texts.end() ? kNoText : text->second,
                                                      {hit.candidate.text}, request.query, request.excerpt_budget);
  }
  return hits;
}

}  // namespace vantlecor::agent::tools
