// Counts and totals the statistics commands report from the vault database: content items by
// source type, embedding chunks, and the time spent per application and window. Every query
// runs on a read connection and writes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantlecor::storage {

struct Storage;

enum class SourceType : std::uint8_t;  // storage/content_items.h

// Items of one source type; count_content_items (content_items.h) counts them all.
// Error "failed to count content items by source".
base::Result<std::uint64_t> content_count_by_source(Storage& storage, SourceType source_type);

// Rows of the embedding chunk table; 0 without touching the database when vector search is
// off. Error "failed to count embeddings".
base::Result<std::uint64_t> count_embeddings(Storage& storage, bool vector_search);

struct SourceEmbeddingCount {
  std::string source_type;
  std::uint64_t total = 0;
  std::uint64_t embedded = 0;  // items whose embedding has been written
  bool operator==(const SourceEmbeddingCount&) const = default;
};
// One entry per stored source type, ordered by it. Errors "prepare / query / collect
// embedding_breakdown_by_source".
base::Result<std::vector<SourceEmbeddingCount>> embedding_breakdown_by_source(Storage& storage);

struct AppFocusTime {
  std::string app_name;
  std::int64_t total_seconds = 0;
  std::int64_t session_count = 0;
  bool operator==(const AppFocusTime&) const = default;
};
// Active time per application of the focus sessions gained in [from, to) (stored-text
// comparison) with some active time, largest first.
base::Result<std::vector<AppFocusTime>> focus_time_by_app(Storage& storage, std::string_view from, std::string_view to);

struct AppWindowTime {
  std::string app_name;
  std::string window_title;
  std::int64_t seconds = 0;
  bool operator==(const AppWindowTime&) const = default;
};
// The `limit` titled windows with the most active time per application in [from, to), all
// applications together ordered by that time, largest first.
base::Result<std::vector<AppWindowTime>> focus_windows_by_app(Storage& storage, std::string_view from,
                                                              std::string_view to, std::int64_t limit);

}  // namespace vantlecor::storage
