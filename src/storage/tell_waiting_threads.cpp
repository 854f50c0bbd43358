// Threads waiting on the other side: the user wrote last, a while ago, in a real two-way
// conversation that is no calendar notice.
#include <utility>

#include "install_briefing/sql_filters.h"
#include "storage/query_rows.h"
#include "storage/tell_queries.h"

namespace vantlecor::storage {

namespace {

constexpr std::int64_t kWaitingThreadsLimit = 3;

// Each thread's messages numbered newest first; the thread's latest one must be the user's
// and lie in [?2, ?1). The shared mail filter follows, then the order and limit.
constexpr std::string_view kWaitingThreadsHead =
    "WITH ranked AS ("
    "SELECT mi.thread_id, mi.received_at, mi.direction, mi.content_item_id, "
    "ROW_NUMBER() OVER (PARTITION BY mi.thread_id "
    "ORDER BY mi.received_at DESC) rn "
    "FROM channel_messages_index mi "
    "WHERE mi.thread_id IS NOT NULL AND trim(mi.thread_id) <> '') "
    "SELECT r.thread_id, r.received_at, ci.title "
    "FROM ranked r "
    "JOIN content_items ci ON ci.id = r.content_item_id "
    "WHERE r.rn = 1 AND r.direction = 'outbound' "
    "AND r.received_at < ?1 AND r.received_at >= ?2\n";
constexpr std::string_view kWaitingThreadsTail =
    "\nORDER BY r.received_at DESC "
    "LIMIT ?3";

constexpr QueryTexts kWaitingThreadsTexts{.prepare = "failed to prepare query_waiting_on_them",
                                          .collect = "failed to collect waiting threads",
                                          .bind = "query_waiting_on_them failed"};

std::string waiting_threads_sql() {
  std::string sql;
  sql.append(kWaitingThreadsHead);
  sql.append(install_briefing::briefing_sql_filters("r"));
  sql.append(kWaitingThreadsTail);
  return sql;
}

base::Result<WaitingThreadRow> read_waiting_thread_row(const Statement& stmt) {
  WaitingThreadRow row;
  row.thread_id = VTRY(text_column(stmt, 0));
  row.received_at = VTRY(text_column(stmt, 1));
  row.title = VTRY(optional_text_column(stmt, 2));
  return row;
}

}  // namespace

base::Result<std::vector<WaitingThreadRow>> query_waiting_on_them(Storage& storage, std::string_view later,
                                                                  std::string_view earlier) {
  return read_all<WaitingThreadRow>(
      storage, waiting_threads_sql(), kWaitingThreadsTexts,
      [&](Statement& stmt) { stmt.bind(1, later).bind(2, earlier).bind(3, kWaitingThreadsLimit); },
      read_waiting_thread_row);
}

}  // namespace vantlecor::storage
