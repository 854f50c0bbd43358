// Money and deadline events of the window: payments, renewals, cancellations, due dates.
// Recurring ones count too (a monthly rent reminder qualifies every month).
#include "storage/calendar_tell_rows.h"

namespace vantlecor::storage {

namespace {

constexpr std::int64_t kDeadlinesLimit = 3;

constexpr std::string_view kDeadlinesSql =
    VANTLECOR_TELL_EVENT_COLUMNS "FROM channel_calendar_events cce " VANTLECOR_TELL_EVENT_WINDOW
                                 "AND " VANTLECOR_TELL_DEADLINE_TITLE " " VANTLECOR_TELL_EVENT_GROUPS;

constexpr QueryTexts kDeadlinesTexts{.prepare = "failed to prepare query_upcoming_deadlines",
                                     .collect = "failed to collect calendar deadlines",
                                     .bind = "query_upcoming_deadlines failed"};

}  // namespace

base::Result<std::vector<CalendarTellEventRow>> query_upcoming_deadlines(Storage& storage,
                                                                         const CalendarTellWindow& window) {
  return run_calendar_tell_query<CalendarTellEventRow>(storage, kDeadlinesSql, kDeadlinesTexts, window, kDeadlinesLimit,
                                                       read_calendar_tell_event_row);
}

}  // namespace vantlecor::storage
