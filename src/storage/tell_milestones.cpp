// Birthdays and anniversaries of the window, recurring ones included.
#include "storage/calendar_tell_rows.h"

namespace vantlecor::storage {

namespace {

constexpr std::int64_t kMilestonesLimit = 3;

constexpr std::string_view kMilestonesSql =
    VANTLECOR_TELL_EVENT_COLUMNS "FROM channel_calendar_events cce " VANTLECOR_TELL_EVENT_WINDOW
                                 "AND " VANTLECOR_TELL_MILESTONE_TITLE " " VANTLECOR_TELL_EVENT_GROUPS;

constexpr QueryTexts kMilestonesTexts{.prepare = "failed to prepare query_upcoming_milestones",
                                      .collect = "failed to collect calendar milestones",
                                      .bind = "query_upcoming_milestones failed"};

}  // namespace

base::Result<std::vector<CalendarTellEventRow>> query_upcoming_milestones(Storage& storage,
                                                                          const CalendarTellWindow& window) {
  return run_calendar_tell_query<CalendarTellEventRow>(storage, kMilestonesSql, kMilestonesTexts, window,
                                                       kMilestonesLimit, read_calendar_tell_event_row);
}

}  // namespace vantlecor::storage
