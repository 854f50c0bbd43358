// Threads waiting on the other side: the user wrote last, a while ago, in a real two-way
// conversation that is no calendar notice.
#include <utility>

#include "install_briefing/sql_filters.h"
#include "storage/query_rows.h"
#include "storage/tell_queries.h"

namespace vantlecor::storage {

namespace {

constexpr std::int64_t kWaitingThreadsLimit = 3;

// The thread's latest message (of equal times, the one stored last) must be the user's and
// lie in [?2, ?1). Found from the bounded range of the time index with a look for a later
// message of the same thread, rather than by numbering every message of the index: the same
// rows, without sorting the whole index. The unary plus keeps the planner on the time index
// (the direction index would walk every outbound message). The shared mail filter follows,
// then the order and limit.
constexpr std::string_view kWaitingThreadsHead =
    "SELECT r.thread_id, r.received_at, ci.title "
    "FROM channel_messages_index r "
    "JOIN content_items ci ON ci.id = r.content_item_id "
    "WHERE +r.direction = 'outbound' "
    "AND r.received_at < ?1 AND r.received_at >= ?2 "
    "AND r.thread_id IS NOT NULL AND trim(r.thread_id) <> '' "
    "AND NOT EXISTS ("
    "SELECT 1 FROM channel_messages_index later "
    "WHERE later.thread_id = r.thread_id "
    "AND (later.received_at > r.received_at "
    "OR (later.received_at = r.received_at AND later.id > r.id)))\n";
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
