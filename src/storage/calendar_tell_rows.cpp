#include "storage/calendar_tell_rows.h"

namespace vantlecor::storage {

base::Result<CalendarTellEventRow> read_calendar_tell_event_row(const Statement& stmt) {
  CalendarTellEventRow row;
  row.server_event_id = VTRY(text_column(stmt, 0));
  row.title = VTRY(optional_text_column(stmt, 1));
  row.start_at = VTRY(text_column(stmt, 2));
  row.location = VTRY(optional_text_column(stmt, 3));
  row.all_day = VTRY(int64_column(stmt, 4)) != 0;
  return row;
}

}  // namespace vantlecor::storage
