// Double bookings: two different meetings of the window that overlap, unless both are
// routine (a weekly clash with another weekly meeting is not news).
#include "storage/calendar_tell_rows.h"

namespace vantlecor::storage {

namespace {

constexpr std::int64_t kConflictsLimit = 3;

// "e" merges the window's events per title key and local day; touching entries (one ends as
// the other starts) do not overlap. "kd" counts, once for each key of an entry not flagged
// recurring, its local days over the whole calendar, so a key is counted once however many
// pairs it is part of.
constexpr std::string_view kConflictsSql =
    "WITH e AS ("
    "SELECT MIN(server_event_id) event_id, MIN(title) title, lower(trim(title)) k, "
    "MIN(start_at) start_at, MAX(end_at) end_at, MAX(is_recurring) is_recurring, "
    VANTLECOR_TELL_MINUTES("MIN(start_at)", "MAX(end_at)") " dur "
    "FROM channel_calendar_events "
    "WHERE start_at >= ?1 AND start_at <= ?2 AND trim(title) <> '' "
    "GROUP BY k, date(start_at, ?4)), "
    "kd AS (SELECT k, " VANTLECOR_TELL_KEY_DAYS("k") " days FROM e WHERE is_recurring = 0 GROUP BY k) "
    "SELECT a.event_id, b.event_id, a.title, b.title, a.start_at "
    "FROM e a "
    "JOIN e b ON a.k < b.k AND a.start_at < b.end_at AND b.start_at < a.end_at "
    "LEFT JOIN kd ka ON ka.k = a.k "
    "LEFT JOIN kd kb ON kb.k = b.k "
    "WHERE a.dur BETWEEN 5 AND 720 "
    "AND b.dur BETWEEN 5 AND 720 "
    "AND NOT ((a.is_recurring = 1 OR ka.days >= 3) "
    "AND (b.is_recurring = 1 OR kb.days >= 3)) "
    "ORDER BY a.start_at ASC "
    "LIMIT ?3";

constexpr QueryTexts kConflictsTexts{.prepare = "failed to prepare query_calendar_conflicts",
                                     .collect = "failed to collect calendar conflicts",
                                     .bind = "query_calendar_conflicts failed"};

base::Result<CalendarConflictRow> read_conflict_row(const Statement& stmt) {
  CalendarConflictRow row;
  row.first_event_id = VTRY(text_column(stmt, 0));
  row.second_event_id = VTRY(text_column(stmt, 1));
  row.first_title = VTRY(optional_text_column(stmt, 2));
  row.second_title = VTRY(optional_text_column(stmt, 3));
  row.start_at = VTRY(text_column(stmt, 4));
  return row;
}

}  // namespace

base::Result<std::vector<CalendarConflictRow>> query_calendar_conflicts(Storage& storage,
                                                                        const CalendarTellWindow& window) {
  return run_calendar_tell_query<CalendarConflictRow>(storage, kConflictsSql, kConflictsTexts, window, kConflictsLimit,
                                                      read_conflict_row);
}

}  // namespace vantlecor::storage
