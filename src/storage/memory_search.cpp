#include "storage/memory_search.h"

#include <algorithm>

#include "storage/query_rows.h"

namespace vantlecor::storage {

namespace {

base::Result<ChannelMemoryRow> read_memory_row(const Statement& stmt) {
  ChannelMemoryRow row;
  row.server_memory_id = VTRY(text_column(stmt, 0));
  row.content = VTRY(text_column(stmt, 1));
  row.sensitivity_tier = VTRY(text_column(stmt, 2));
  row.created_at = VTRY(text_column(stmt, 3));
  row.topic_key = VTRY(optional_text_column(stmt, 4));
  row.access_count = VTRY(int64_column(stmt, 5));
  row.last_accessed_at = VTRY(optional_text_column(stmt, 6));
  return row;
}

}  // namespace

std::string channel_memory_match_expression(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += " OR ";
    out += '"';
    std::ranges::copy_if(word, std::back_inserter(out), [](char c) { return c != '"'; });
    out += '"';
  }
  return out;
}

base::Result<std::vector<ChannelMemoryRow>> keyword_search_channel_memories(
    Storage& storage, const std::vector<std::string>& words, bool exclude_high, const std::optional<std::string>& since,
    const std::optional<std::string>& until, std::size_t limit) {
  if (words.empty() || limit == 0) return std::vector<ChannelMemoryRow>{};

  std::string sql =
      "SELECT cm.server_memory_id, cm.content, cm.sensitivity_tier, "
      "cm.created_at, cm.topic_key, "
      "cm.access_count, cm.last_accessed_at "
      "FROM channel_memories_fts "
      "JOIN channel_memories AS cm "
      "ON cm.server_memory_id = channel_memories_fts.memory_id "
      "WHERE channel_memories_fts MATCH ?1";
  if (exclude_high) sql += " AND cm.sensitivity_tier != 'HIGH'";
  int next = 2;
  if (since) sql += " AND cm.created_at >= ?" + std::to_string(next++);
  if (until) sql += " AND cm.created_at <= ?" + std::to_string(next++);
  // The limit is written into the text; it comes from an unsigned integer only.
  sql += " ORDER BY bm25(channel_memories_fts) LIMIT " + std::to_string(limit);

  const std::string match = channel_memory_match_expression(words);
  const QueryTexts texts{.prepare = "failed to prepare keyword_search_channel_memories",
                         .collect = "failed to collect channel memory keyword results",
                         .query = "channel memory FTS5 search failed"};
  return read_all<ChannelMemoryRow>(
      storage, sql, texts,
      [&](Statement& stmt) {
        stmt.bind(1, match);
        int index = 2;
        if (since) stmt.bind(index++, *since);
        if (until) stmt.bind(index, *until);
      },
      read_memory_row);
}

}  // namespace vantlecor::storage
