// Word search over the channel memories' full-text index, best match first, optionally
// leaving out the most sensitive tier and bounded by creation time. Read-only; one pooled
// read connection per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "storage/database.h"

namespace vantlecor::storage {

struct ChannelMemoryRow {
  std::string server_memory_id;
  std::string content;
  std::string sensitivity_tier;
  std::string created_at;
  std::optional<std::string> topic_key;
  std::int64_t access_count = 0;
  std::optional<std::string> last_accessed_at;
};

// Each word as one quoted phrase (its own double quotes removed), joined by " OR ", so no
// word acts as an operator.
std::string channel_memory_match_expression(const std::vector<std::string>& words);

// Memories matching any word, in bm25 order, at most `limit`; `exclude_high` leaves out the
// tier "HIGH" exactly; `since`/`until` bound created_at inclusively as text. No words or a
// zero limit gives an empty list without touching the database.
base::Result<std::vector<ChannelMemoryRow>> keyword_search_channel_memories(
    Storage& storage, const std::vector<std::string>& words, bool exclude_high, const std::optional<std::string>& since,
    const std::optional<std::string>& until, std::size_t limit);

}  // namespace vantlecor::storage
