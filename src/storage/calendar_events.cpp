#include "storage/calendar_events.h"

#include <algorithm>
#include <cstdint>

#include "base/text.h"
#include "storage/channel_messages.h"
#include "storage/query_rows.h"

namespace vantlecor::storage {

namespace {

constexpr std::size_t kCalendarEventsMax = 200;

#define VANTLECOR_CALENDAR_EVENTS_HEAD                                               \
  "SELECT server_event_id, title, start_at, end_at, "                                \
  "organizer_email, attendees_json, description, location, all_day, recurrence_uid " \
  "FROM calendar_events_dedup "                                                      \
  "WHERE start_at >= ?1 AND start_at <= ?2 "
constexpr std::string_view kCalendarEventsSql = VANTLECOR_CALENDAR_EVENTS_HEAD
    "ORDER BY start_at ASC "
    "LIMIT ?3";
constexpr std::string_view kCalendarEventsFilteredSql = VANTLECOR_CALENDAR_EVENTS_HEAD
    "AND (LOWER(COALESCE(title,'')) LIKE ?3 OR LOWER(COALESCE(location,'')) LIKE ?3) "
    "ORDER BY start_at ASC "
    "LIMIT ?4";
#undef VANTLECOR_CALENDAR_EVENTS_HEAD

// The single count of `sql` with its window and, when given, its pattern as ?3.
base::Result<std::int64_t> count_on_read_conn(Storage& storage, std::string_view sql, std::string_view since,
                                              std::string_view until, const std::string* pattern) {
  auto conn = VTRY(storage_read_conn(storage));
  auto stmt = VTRY(Statement::prepare(*conn, sql));
  stmt.bind(1, since).bind(2, until);
  if (pattern != nullptr) stmt.bind(3, *pattern);
  if (!VTRY(stmt.step())) return base::fail("no count row");
  return int64_column(stmt, 0);
}

base::Result<std::int64_t> named(std::string_view name, base::Result<std::int64_t> count) {
  if (!count) return base::fail(base::Error::wrap(std::string(name), std::move(count).error()));
  return count;
}

base::Result<CalendarEventRow> read_calendar_event_row(const Statement& stmt) {
  CalendarEventRow row;
  row.server_event_id = VTRY(text_column(stmt, 0));
  row.title = VTRY(optional_text_column(stmt, 1));
  row.start_at = VTRY(text_column(stmt, 2));
  row.end_at = VTRY(text_column(stmt, 3));
  row.organizer_email = VTRY(optional_text_column(stmt, 4));
  row.attendees_json = VTRY(optional_text_column(stmt, 5));
  row.description = VTRY(optional_text_column(stmt, 6));
  row.location = VTRY(optional_text_column(stmt, 7));
  row.all_day = VTRY(int64_column(stmt, 8)) != 0;
  row.recurrence_uid = VTRY(optional_text_column(stmt, 9));
  return row;
}

}  // namespace

base::Result<std::vector<CalendarEventRow>> query_calendar_events(Storage& storage, std::string_view start,
                                                                  std::string_view end,
                                                                  const std::optional<std::string>& filter,
                                                                  std::size_t limit) {
  auto conn = VTRY(storage_read_conn(storage));
  const auto clamped = static_cast<std::int64_t>(std::clamp<std::size_t>(limit, 1, kCalendarEventsMax));
  const std::optional<std::string> pattern = contains_pattern(filter);
  auto stmt = Statement::prepare(*conn, pattern ? kCalendarEventsFilteredSql : kCalendarEventsSql);
  if (!stmt) return base::fail(base::Error::wrap("prepare query_calendar_events", std::move(stmt).error()));
  stmt->bind(1, start).bind(2, end);
  if (pattern) {
    stmt->bind(3, *pattern).bind(4, clamped);
  } else {
    stmt->bind(3, clamped);
  }
  std::vector<CalendarEventRow> rows;
  while (VTRY(stmt->step())) rows.push_back(VTRY(read_calendar_event_row(*stmt)));
  return rows;
}

base::Result<std::int64_t> count_calendar_events_in_range(Storage& storage, std::string_view since,
                                                          std::string_view until) {
  return named("count calendar events in range", count_on_read_conn(storage, kCalendarRangeCountSql, since, until, nullptr));
}

base::Result<std::int64_t> count_calendar_keyword_hits(Storage& storage, std::string_view since, std::string_view until,
                                                       std::string_view keyword) {
  const std::string pattern = "%" + base::to_lower(base::trim_unicode(keyword)) + "%";
  return named("count calendar keyword hits",
               count_on_read_conn(storage, kCalendarKeywordHitsSql, since, until, &pattern));
}

}  // namespace vantlecor::storage
