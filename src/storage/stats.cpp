#include "storage/stats.h"

#include <sqlite3.h>

#include "storage/content_items.h"
#include "storage/database.h"
#include "storage/query_rows.h"

namespace vantlecor::storage {

namespace {

constexpr std::string_view kBreakdownSql =
    "SELECT source_type, COUNT(*) AS total, "
    "SUM(CASE WHEN last_embedded_at IS NOT NULL THEN 1 ELSE 0 END) AS embedded "
    "FROM content_items GROUP BY source_type ORDER BY source_type";

constexpr std::string_view kFocusTimeSql =
    "SELECT app_name, SUM(active_seconds) AS total_active_seconds, COUNT(*) AS session_count "
    "FROM app_focus_sessions WHERE gained_at >= ?1 AND gained_at < ?2 AND active_seconds > 0 "
    "GROUP BY app_name ORDER BY total_active_seconds DESC";

constexpr std::string_view kFocusWindowsSql =
    "SELECT app_name, window_title, total_active_seconds FROM ("
    " SELECT app_name, window_title, SUM(active_seconds) AS total_active_seconds,"
    " ROW_NUMBER() OVER (PARTITION BY app_name ORDER BY SUM(active_seconds) DESC) AS rn"
    " FROM app_focus_sessions WHERE gained_at >= ?1 AND gained_at < ?2 AND active_seconds > 0"
    " AND window_title != '' GROUP BY app_name, window_title"
    ") WHERE rn <= ?3 ORDER BY total_active_seconds DESC";

base::Result<std::uint64_t> count(Storage& storage, std::string_view sql, std::string_view bound,
                                  std::string_view failure) {
  auto run = [&]() -> base::Result<std::uint64_t> {
    auto conn = VTRY(storage_read_conn(storage));
    auto stmt = VTRY(Statement::prepare(*conn, sql));
    if (!bound.empty()) stmt.bind(1, bound);
    if (!VTRY(stmt.step())) return base::fail("query returned no rows");
    return static_cast<std::uint64_t>(stmt.column_int64(0));
  };
  auto n = run();
  if (!n) return base::fail(base::Error::wrap(std::string(failure), n.error()));
  return n;
}

}  // namespace

base::Result<std::uint64_t> content_count_by_source(Storage& storage, SourceType source_type) {
  return count(storage, "SELECT COUNT(*) FROM content_items WHERE source_type = ?1", source_type_name(source_type),
               "failed to count content items by source");
}

base::Result<std::uint64_t> count_embeddings(Storage& storage, bool vector_search) {
  if (!vector_search) return 0;
  return count(storage, "SELECT COUNT(*) FROM content_embedding_chunks", {}, "failed to count embeddings");
}

base::Result<std::vector<SourceEmbeddingCount>> embedding_breakdown_by_source(Storage& storage) {
  constexpr QueryTexts texts{.prepare = "prepare embedding_breakdown_by_source",
                             .collect = "collect embedding_breakdown_by_source",
                             .query = "query embedding_breakdown_by_source"};
  auto conn = VTRY(storage_read_conn(storage));
  auto stmt = VTRY(prepare_query(*conn, kBreakdownSql, texts));
  return collect_all<SourceEmbeddingCount>(stmt, texts, [](const Statement& s) -> base::Result<SourceEmbeddingCount> {
    VTRY(expect_column(s, 0, SQLITE_TEXT));
    VTRY(expect_column(s, 1, SQLITE_INTEGER));
    VTRY(expect_column(s, 2, SQLITE_INTEGER));
    return SourceEmbeddingCount{s.column_text(0), static_cast<std::uint64_t>(s.column_int64(1)),
                                static_cast<std::uint64_t>(s.column_int64(2))};
  });
}

base::Result<std::vector<AppFocusTime>> focus_time_by_app(Storage& storage, std::string_view from,
                                                          std::string_view to) {
  constexpr QueryTexts texts{.prepare = "failed to prepare focus time query",
                             .collect = "failed to collect focus time rows",
                             .query = "failed to query focus time by app"};
  auto conn = VTRY(storage_read_conn(storage));
  auto stmt = VTRY(prepare_query(*conn, kFocusTimeSql, texts));
  stmt.bind(1, from).bind(2, to);
  return collect_all<AppFocusTime>(stmt, texts, [](const Statement& s) -> base::Result<AppFocusTime> {
    VTRY(expect_column(s, 0, SQLITE_TEXT));
    VTRY(expect_column(s, 1, SQLITE_INTEGER));
    VTRY(expect_column(s, 2, SQLITE_INTEGER));
    return AppFocusTime{s.column_text(0), s.column_int64(1), s.column_int64(2)};
  });
}

base::Result<std::vector<AppWindowTime>> focus_windows_by_app(Storage& storage, std::string_view from,
                                                              std::string_view to, std::int64_t limit) {
  constexpr QueryTexts texts{.prepare = "failed to prepare focus windows query",
                             .collect = "failed to collect focus window rows",
                             .query = "failed to query focus windows by app"};
  auto conn = VTRY(storage_read_conn(storage));
  auto stmt = VTRY(prepare_query(*conn, kFocusWindowsSql, texts));
  stmt.bind(1, from).bind(2, to).bind(3, limit);
  return collect_all<AppWindowTime>(stmt, texts, [](const Statement& s) -> base::Result<AppWindowTime> {
    VTRY(expect_column(s, 0, SQLITE_TEXT));
    VTRY(expect_column(s, 1, SQLITE_TEXT));
    VTRY(expect_column(s, 2, SQLITE_INTEGER));
    return AppWindowTime{s.column_text(0), s.column_text(1), s.column_int64(2)};
  });
}

}  // namespace vantlecor::storage
