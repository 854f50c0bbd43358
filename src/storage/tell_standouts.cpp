// Standout events: one-off events of the window (not flagged recurring, their title on at
// most two local days of the whole calendar). Milestones and deadlines are left to their own
// queries, so one date never shows twice on Home.
#include "storage/calendar_tell_rows.h"

namespace vantlecor::storage {

namespace {

constexpr std::int64_t kStandoutsLimit = 4;

constexpr std::string_view kStandoutsSql = VANTLECOR_TELL_EVENT_COLUMNS
    "FROM channel_calendar_events cce " VANTLECOR_TELL_EVENT_WINDOW
    "AND cce.is_recurring = 0 "
    "AND NOT " VANTLECOR_TELL_MILESTONE_TITLE " AND NOT " VANTLECOR_TELL_DEADLINE_TITLE
    " AND " VANTLECOR_TELL_KEY_DAYS("lower(trim(cce.title))") " <= 2 " VANTLECOR_TELL_EVENT_GROUPS;

constexpr QueryTexts kStandoutsTexts{.prepare = "failed to prepare query_calendar_standouts",
                                     .collect = "failed to collect calendar standouts",
                                     .bind = "query_calendar_standouts failed"};

}  // namespace

base::Result<std::vector<CalendarTellEventRow>> query_calendar_standouts(Storage& storage,
                                                                         const CalendarTellWindow& window) {
  return run_calendar_tell_query<CalendarTellEventRow>(storage, kStandoutsSql, kStandoutsTexts, window, kStandoutsLimit,
                                                       read_calendar_tell_event_row);
}

}  // namespace vantlecor::storage
