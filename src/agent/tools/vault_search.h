// What the screen capture and meeting transcript searches share: the keyword-and-vector
// retrieval of one source type, each hit's item text loaded once per run on the tool's own
// thread, and each hit's excerpt around its chunk and the query.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tool.h"
#include "retrieval/candidate.h"
#include "storage/search_filter.h"

namespace vantlecor::agent::tools {

// Where a search reads; tests put in their own. Both are called on the tool's thread.
struct VaultSearchSeams {
  // The fused hits of `query` (given as both query texts) under `filter`, `limit` deep on both
  // sides. An error ends the run as ExecutionFailed with it. Default: retrieve_local_hybrid.
  std::function<base::Result<std::vector<retrieval::RetrievalCandidate>>(
      const ToolContext& context, std::string_view query, const storage::SearchFilter& filter, std::uint32_t limit)>
      retrieve;
  // Each id's text (missing, unreadable and blank items left out), in one job. Default:
  // retrieval::load_source_texts.
  std::function<std::map<std::string, std::string>(const std::vector<std::string>& ids, storage::Storage& storage)>
      load_texts;
};

// The program's: the vault's hybrid retrieval and its text reads.
VaultSearchSeams default_vault_search_seams();

struct VaultSearchRequest {
  std::string_view query;  // untrimmed
  std::string_view source_type;
  const std::optional<std::string>& min_timestamp;
  const std::optional<std::string>& max_timestamp;
  std::uint32_t limit;
  std::size_t excerpt_budget;  // characters
};

struct VaultSearchHit {
  retrieval::RetrievalCandidate candidate;
  std::string excerpt;
};

// Retrieves, keeps the hits `keep` accepts (all when it is empty) in their order, loads each
// kept item's text once, and cuts each hit's excerpt from that text (or from the chunk alone
// when the text could not be had). Unavailable without a vault.
ToolOutcome<std::vector<VaultSearchHit>> vault_search(
    const VaultSearchSeams& seams, const ToolContext& context, const VaultSearchRequest& request,
    const std::function<bool(const retrieval::RetrievalCandidate&)>& keep = {});

}  // namespace vantlecor::agent::tools
