// The vault's free-text search as the Search view and the vault search of outside clients ask
// it: vector and keyword search run side by side, fused by reciprocal rank into one row per
// content item, best first. Either side may fail; the other still answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "retrieval/hybrid.h"
#include "storage/search_filter.h"

namespace vantlecor::retrieval {

// One row of the result: the fused item's best-ranked match.
struct ContentSearchResult {
  std::string content_item_id;
  std::string source_type;
  std::string source_id;
  std::string app_name;
  std::string title;
  std::string timestamp;
  std::string chunk_text;  // the vector match's chunk, else the keyword match's text
  std::int32_t chunk_index = 0;
  float similarity = 0.0f;  // the best any of the item's matches reported
  std::optional<std::string> content_time;
  bool operator==(const ContentSearchResult&) const = default;
};

// The row with its snake_case keys; the similarity written as the 32-bit float reads (0.8, not
// its widening 0.800000011920929).
void to_json(nlohmann::json& out, const ContentSearchResult& row);

// Rows asked of each side: 3 × limit, at least 20; no limit when 3 × limit does not fit.
std::uint32_t content_search_k(std::uint32_t limit);

// At most `limit` rows for the trimmed query (its trigram phrase made of its first 1,000
// characters); none, without a search, for a blank one. Each
// side keeps an item's first row; a keyword row of an item already listed adds its reciprocal
// rank and may raise the similarity. A failed side is logged under
// "vantlecor_desktop_lib::commands::search" and counts as empty. Blocks; never fails.
std::vector<ContentSearchResult> search_content_run(std::string_view query,
                                                    const std::optional<storage::SearchFilter>& filter,
                                                    std::uint32_t limit, const HybridSources& sources);

}  // namespace vantlecor::retrieval
