#include "storage/unembedded_items.h"

#include <fmt/format.h>

#include "base/log.h"
#include "storage/database.h"
#include "storage/query_rows.h"

namespace vantlecor::storage {

namespace {

constexpr QueryTexts kUnembeddedTexts{.prepare = "failed to prepare find_unembedded_items query",
                                      .collect = "failed to collect unembedded items",
                                      .query = "failed to query unembedded items"};

// A required value: any stored type as its text, but not NULL.
base::Result<std::string> stored_text(const Statement& s, int col) {
  if (s.column_is_null(col)) return base::fail(fmt::format("NULL value at index {}", col));
  return s.column_text(col);
}

base::Result<UnembeddedItem> read_unembedded(const Statement& s) {
  auto id = VTRY(stored_text(s, 0));
  auto source_type = VTRY(stored_text(s, 1));
  auto source_id = VTRY(stored_text(s, 2));
  auto timestamp = VTRY(stored_text(s, 3));
  auto text = VTRY(stored_text(s, 6));
  auto metadata = VTRY(stored_text(s, 7));
  return UnembeddedItem{std::move(id),       std::move(source_type), std::move(source_id), std::move(timestamp),
                        nullable_text(s, 4), nullable_text(s, 5),    std::move(text),      std::move(metadata)};
}

}  // namespace

base::Result<std::vector<UnembeddedItem>> find_unembedded_items(Storage& storage, std::int64_t limit,
                                                                std::span<const std::string> excluded) {
  std::string sql =
      "SELECT ci.id, ci.source_type, ci.source_id, ci.timestamp, ci.app_name, ci.title, "
      "ci.text_content, ci.source_metadata FROM content_items ci WHERE "
      "ci.last_embedded_at IS NULL AND ci.id IS NOT NULL";
  if (!excluded.empty()) {
    sql += " AND ci.id NOT IN (";
    for (std::size_t i = 0; i < excluded.size(); ++i) sql += fmt::format("{}?{}", i == 0 ? "" : ", ", i + 2);
    sql += ")";
  }
  sql += " LIMIT ?1";
  auto conn = VTRY(storage_read_conn(storage));
  auto stmt = VTRY(prepare_query(*conn, sql, kUnembeddedTexts));
  stmt.bind(1, limit);
  for (std::size_t i = 0; i < excluded.size(); ++i) stmt.bind(static_cast<int>(i + 2), excluded[i]);
  std::vector<UnembeddedItem> items;
  VTRY(collect_rows(stmt, kUnembeddedTexts, [&](const Statement& s) -> base::Status {
    if (auto item = read_unembedded(s)) {
      items.push_back(std::move(*item));
    } else {
      log::warn(kStorageTarget, "find_unembedded_items: skipping unreadable row",
                {log::text("id", s.column_text(0)), log::text("error", item.error().message)});
    }
    return {};
  }));
  return items;
}

}  // namespace vantlecor::storage
