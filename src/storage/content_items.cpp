#include "storage/content_items.h"

#include <algorithm>

#include "base/log.h"
#include "base/text.h"
#include "base/thread_pool.h"
#include "base/time.h"
#include "base/uuid.h"
#include "storage/clock_times.h"
#include "storage/embeddings.h"
#include "storage/errors.h"
#include "storage/query_rows.h"
#include "storage/transaction.h"

namespace vantlecor::storage {

namespace {

constexpr std::uint32_t kRecentLimitMax = 100;

// The id of the first row with the same dedup hash, type and source, as a normalised UUID.
base::Result<std::optional<std::string>> find_duplicate(const Connection& conn, std::string_view hash,
                                                        std::string_view type, std::string_view source_id) {
  auto check = [&]() -> base::Result<std::optional<std::string>> {
    auto stmt = VTRY(Statement::prepare(conn,
                                        "SELECT id FROM content_items WHERE hash_for_dedup = ?1 AND source_type = ?2 "
                                        "AND source_id = ?3 LIMIT 1"));
    stmt.bind(1, hash).bind(2, type).bind(3, source_id);
    if (!VTRY(stmt.step())) return std::optional<std::string>{};
    return std::optional<std::string>{stmt.column_text(0)};
  };
  auto found = check();
  if (!found)
    return base::fail(base::Error::wrap("failed to check for duplicate content item", std::move(found).error()));
  if (!*found) return std::optional<std::string>{};
  auto id = parse_uuid_text(**found);
  if (!id) return base::fail(invalid_uuid_row_error(std::move(id).error()));
  return std::optional<std::string>{std::move(*id)};
}

struct PreviousCapture {
  std::string id;
  std::string text;
};

base::Result<std::optional<PreviousCapture>> newest_capture(const Connection& conn, std::string_view source_id) {
  auto stmt = VTRY(Statement::prepare(conn,
                                      "SELECT id, text_content FROM content_items WHERE source_type = ?1 AND "
                                      "source_id = ?2 ORDER BY timestamp DESC LIMIT 1"));
  stmt.bind(1, source_type_name(SourceType::ScreenCapture)).bind(2, source_id);
  if (!VTRY(stmt.step())) return std::optional<PreviousCapture>{};
  return std::optional<PreviousCapture>{PreviousCapture{stmt.column_text(0), stmt.column_text(1)}};
}

// A screen capture that shows everything the previous capture of its window showed (and
// more, as a scrolled view does) replaces it. Runs inside the insert's transaction.
base::Status supersede_previous_capture(const Connection& conn, const ContentItem& item) {
  auto previous = newest_capture(conn, item.source_id);
  if (!previous)
    return base::fail(
        base::Error::wrap("failed to load previous capture for supersede check", std::move(previous).error()));
  if (!*previous) return {};
  const PreviousCapture& prev = **previous;
  if (base::trim_unicode(prev.text).empty()) return {};
  if (item.text_content.find(prev.text) == std::string::npos) return {};

  const std::string ids[] = {prev.id};
  VTRY(delete_item_embeddings(conn, ids, false));
  auto del = [&]() -> base::Status {
    auto stmt = VTRY(Statement::prepare(conn, "DELETE FROM content_items WHERE id = ?1"));
    stmt.bind(1, prev.id);
    VTRY(stmt.step());
    return {};
  }();
  if (!del) return base::fail(base::Error::wrap("failed to delete superseded capture", std::move(del).error()));
  log::debug(kStorageTarget, "scrollback supersede: prior capture contained in new text",
             {log::text("superseded", prev.id)});
  return {};
}

base::Status insert_row(const Connection& conn, const std::string& id, const ContentItem& item, std::string_view hash) {
  auto stmt = VTRY(Statement::prepare(conn,
                                      "INSERT INTO content_items (id, source_type, source_id, timestamp, app_name, "
                                      "title, text_content, source_metadata, hash_for_dedup) VALUES (?1, ?2, ?3, ?4, "
                                      "?5, ?6, ?7, ?8, ?9)"));
  stmt.bind(1, id).bind(2, source_type_name(item.source_type)).bind(3, item.source_id);
  stmt.bind(4, content_timestamp_text(item.timestamp));
  if (item.app_name)
    stmt.bind(5, *item.app_name);
  else
    stmt.bind_null(5);
  if (item.title)
    stmt.bind(6, *item.title);
  else
    stmt.bind_null(6);
  stmt.bind(7, item.text_content).bind(8, base::compact(item.source_metadata)).bind(9, hash);
  VTRY(stmt.step());
  return {};
}

// Runs `query` on a borrowed read connection; a database failure is wrapped in `message`.
template <class F>
auto on_reader(Storage& storage, std::string_view message, F query)
    -> decltype(query(std::declval<const Connection&>())) {
  auto guard = VTRY(storage_read_conn(storage));
  auto result = query(*guard);
  if (!result) return base::fail(base::Error::wrap(std::string(message), std::move(result).error()));
  return result;
}

}  // namespace

std::string_view source_type_name(SourceType type) { return kSourceTypeNames.at(static_cast<std::size_t>(type)); }

std::optional<SourceType> source_type_parse(std::string_view text) {
  const auto* it = std::find(kSourceTypeNames.begin(), kSourceTypeNames.end(), text);
  if (it == kSourceTypeNames.end()) return std::nullopt;
  return static_cast<SourceType>(it - kSourceTypeNames.begin());
}

base::Result<std::optional<std::string>> content_item_id_by_source_id(const Connection& conn,
                                                                      std::string_view source_id) {
  auto stmt = VTRY(Statement::prepare(conn, "SELECT id FROM content_items WHERE source_id = ?1 LIMIT 1"));
  stmt.bind(1, source_id);
  if (!VTRY(stmt.step())) return std::optional<std::string>{};
  return std::optional<std::string>{stmt.column_text(0)};
}

std::string content_timestamp_text(base::SystemTime t) {
  return base::format_rfc3339(t, base::Fraction::Auto, base::Zone::Colon);
}

ContentItem read_content_item_row(const Statement& row, int first_column, std::string_view row_id,
                                  const base::Clock& clock) {
  ContentItem item;
  const std::string type_text = row.column_text(first_column);
  if (auto type = source_type_parse(type_text)) {
    item.source_type = *type;
  } else {
    log::warn(kStorageTarget, "content item row has an unknown source type; read as ScreenCapture",
              {log::text("id", std::string(row_id)), log::text("source_type", type_text)});
  }
  item.source_id = row.column_text(first_column + 1);
  const std::string stamp = row.column_text(first_column + 2);
  if (auto t = base::parse_rfc3339(stamp)) {
    item.timestamp = *t;
  } else {
    item.timestamp = clock.now();
    log::warn(
        kStorageTarget, "content item row has an unreadable timestamp; read as now",
        {log::text("id", std::string(row_id)), log::text("timestamp", stamp), log::text("error", t.error().message)});
  }
  item.app_name = nullable_text(row, first_column + 3);
  item.title = nullable_text(row, first_column + 4);
  item.text_content = row.column_text(first_column + 5);
  if (auto meta = base::parse_json(row.column_text(first_column + 6))) {
    item.source_metadata = std::move(*meta);
  } else {
    log::warn(kStorageTarget, "content item row has unreadable metadata; read as an empty object",
              {log::text("id", std::string(row_id)), log::text("error", meta.error().message)});
  }
  return item;
}

base::Result<std::string> insert_content_item(Storage& storage, const ContentItem& item) {
  const std::string hash = dedup_hash(item.text_content);
  const std::string_view type = source_type_name(item.source_type);

  ConnGuard guard = storage.writer.lock();
  if (guard.poisoned()) return base::fail(lock_poisoned_error(std::move(guard)));
  const Connection& conn = *guard;

  if (auto dup = VTRY(find_duplicate(conn, hash, type, item.source_id))) return std::move(*dup);

  auto tx = Transaction::begin(conn);
  if (!tx) return base::fail(base::Error::wrap("insert_content_item: begin tx", std::move(tx).error()));
  if (item.source_type == SourceType::ScreenCapture) VTRY(supersede_previous_capture(conn, item));

  std::string id = base::uuid_v7();
  if (auto st = insert_row(conn, id, item, hash); !st) {
    return base::fail(base::Error::wrap("failed to insert content item", std::move(st).error()));
  }
  if (auto st = tx->commit(); !st)
    return base::fail(base::Error::wrap("insert_content_item: commit tx", std::move(st).error()));
  return id;
}

base::Result<std::optional<ContentItem>> content_item_by_id(Storage& storage, std::string_view id,
                                                            const base::Clock& clock) {
  return on_reader(storage, "failed to query content item by id",
                   [&](const Connection& conn) -> base::Result<std::optional<ContentItem>> {
                     auto stmt = VTRY(Statement::prepare(
                         conn, "SELECT " + std::string(kContentItemColumns) + " FROM content_items WHERE id = ?1"));
                     stmt.bind(1, id);
                     if (!VTRY(stmt.step())) return std::optional<ContentItem>{};
                     return std::optional<ContentItem>{read_content_item_row(stmt, 0, id, clock)};
                   });
}

base::Result<std::vector<RecentContentItem>> list_recent_content_items(Storage& storage, std::string_view source_type,
                                                                       std::string_view since, std::uint32_t limit) {
  limit = std::clamp<std::uint32_t>(limit, 1, kRecentLimitMax);
  auto guard = VTRY(storage_read_conn(storage));
  auto stmt = Statement::prepare(*guard,
                                 "SELECT source_id, title, timestamp FROM content_items WHERE source_type = ?1 AND "
                                 "timestamp >= ?2 ORDER BY timestamp DESC LIMIT ?3");
  if (!stmt) return base::fail(base::Error::wrap("prepare list_recent_content_items", std::move(stmt).error()));
  stmt->bind(1, source_type).bind(2, since).bind(3, static_cast<std::int64_t>(limit));
  std::vector<RecentContentItem> out;
  while (VTRY(stmt->step())) out.push_back({stmt->column_text(0), nullable_text(*stmt, 1), stmt->column_text(2)});
  return out;
}

base::Result<std::uint64_t> count_content_items(Storage& storage) {
  return on_reader(storage, "failed to count content items", [](const Connection& conn) -> base::Result<std::uint64_t> {
    const auto n = VTRY(query_int64(conn, "SELECT COUNT(*) FROM content_items"));
    return static_cast<std::uint64_t>(n.value_or(0));
  });
}

std::future<base::Result<std::optional<base::SystemTime>>> latest_timestamp_for_source(std::shared_ptr<Storage> storage,
                                                                                       std::string source_id) {
  using R = base::Result<std::optional<base::SystemTime>>;
  return base::blocking_pool().submit([storage = std::move(storage), source_id = std::move(source_id)]() -> R {
    auto stamp =
        on_reader(*storage, "failed to read indexed document mtime",
                  [&](const Connection& conn) -> base::Result<std::optional<std::string>> {
                    auto stmt = VTRY(Statement::prepare(
                        conn, "SELECT MAX(timestamp) FROM content_items WHERE source_type = ?1 AND source_id = ?2"));
                    stmt.bind(1, source_type_name(SourceType::Document)).bind(2, source_id);
                    if (!VTRY(stmt.step())) return std::optional<std::string>{};
                    return nullable_text(stmt, 0);
                  });
    if (!stamp) return base::fail(std::move(stamp).error());
    if (!*stamp) return std::optional<base::SystemTime>{};
    auto t = base::parse_rfc3339(**stamp);
    if (!t) {
      log::warn(kStorageTarget, "indexed document has an unreadable timestamp; read as none",
                {log::text("source_id", source_id), log::text("timestamp", **stamp)});
      return std::optional<base::SystemTime>{};
    }
    return std::optional<base::SystemTime>{*t};
  });
}

base::Result<std::uint64_t> delete_by_source_id(Storage& storage, std::string_view source_id) {
  ConnGuard guard = storage.writer.lock();
  if (guard.poisoned()) return base::fail(lock_poisoned_error(std::move(guard)));
  const Connection& conn = *guard;

  auto tx = Transaction::begin(conn);
  if (!tx) return base::fail(base::Error::wrap("begin delete_by_source_id tx", std::move(tx).error()));

  auto query = Statement::prepare(conn, "SELECT id FROM content_items WHERE source_id = ?1");
  if (!query) return base::fail(base::Error::wrap("failed to prepare delete query", std::move(query).error()));
  query->bind(1, source_id);
  std::vector<std::string> ids;
  for (bool first = true;; first = false) {
    auto row = query->step();
    if (!row)
      return base::fail(base::Error::wrap(first ? "failed to query items by source_id" : "failed to collect item ids",
                                          std::move(row).error()));
    if (!*row) break;
    ids.push_back(query->column_text(0));
  }
  if (ids.empty()) return std::uint64_t{0};

  VTRY(delete_item_embeddings(conn, ids, false));
  auto removed = [&]() -> base::Result<std::uint64_t> {
    auto stmt = VTRY(Statement::prepare(conn, "DELETE FROM content_items WHERE source_id = ?1"));
    stmt.bind(1, source_id);
    VTRY(stmt.step());
    return static_cast<std::uint64_t>(conn.changes());
  }();
  if (!removed)
    return base::fail(base::Error::wrap("failed to delete content items by source_id", std::move(removed).error()));
  if (auto st = tx->commit(); !st)
    return base::fail(base::Error::wrap("commit delete_by_source_id tx", std::move(st).error()));
  log::debug(kStorageTarget, "deleted content items",
             {log::text("source_id", std::string(source_id)), log::display("deleted", *removed)});
  return *removed;
}

base::Result<std::optional<std::string>> sync_state_get(Storage& storage, std::string_view key) {
  return on_reader(storage, "failed to read sync_state",
                   [&](const Connection& conn) -> base::Result<std::optional<std::string>> {
                     auto stmt = VTRY(Statement::prepare(conn, "SELECT value FROM sync_state WHERE key = ?1"));
                     stmt.bind(1, key);
                     if (!VTRY(stmt.step())) return std::optional<std::string>{};
                     return std::optional<std::string>{stmt.column_text(0)};
                   });
}

}  // namespace vantlecor::storage
