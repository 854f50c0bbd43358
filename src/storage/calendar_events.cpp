#include "storage/calendar_events.h"

#include <algorithm>
#include <cstdint>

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

}  // namespace vantlecor::storage
