// Heavy days: days of the window whose distinct titled meetings stand well above the
// calendar's usual day.
#include "storage/calendar_tell_rows.h"

namespace vantlecor::storage {

namespace {

constexpr std::int64_t kBusyDaysLimit = 2;

// "daily" counts, per local day of the whole calendar, the distinct title keys of events
// lasting 5 to 720 minutes (an unreadable time fails the range).
constexpr std::string_view kBusyDaysSql =
    "WITH daily AS ("
    "SELECT date(start_at, ?4) d, COUNT(DISTINCT lower(trim(title))) n "
    "FROM channel_calendar_events "
    "WHERE trim(title) <> '' "
    "AND " VANTLECOR_TELL_MINUTES("start_at", "end_at") " BETWEEN 5 AND 720 "
    "GROUP BY d) "
    "SELECT d, n FROM daily "
    "WHERE d >= date(?1, ?4) AND d <= date(?2, ?4) "
    "AND n >= 5 "
    "AND n >= (SELECT AVG(n) * 2.0 FROM daily) "
    "ORDER BY d ASC "
    "LIMIT ?3";

constexpr QueryTexts kBusyDaysTexts{.prepare = "failed to prepare query_calendar_busy_days",
                                    .collect = "failed to collect busy days",
                                    .bind = "query_calendar_busy_days failed"};

base::Result<BusyDayRow> read_busy_day_row(const Statement& stmt) {
  BusyDayRow row;
  row.day = VTRY(text_column(stmt, 0));
  row.title_count = VTRY(int64_column(stmt, 1));
  return row;
}

}  // namespace

base::Result<std::vector<BusyDayRow>> query_calendar_busy_days(Storage& storage, const CalendarTellWindow& window) {
  return run_calendar_tell_query<BusyDayRow>(storage, kBusyDaysSql, kBusyDaysTexts, window, kBusyDaysLimit,
                                             read_busy_day_row);
}

}  // namespace vantlecor::storage
