// The read queries behind the Home view's tells: heavy days, double bookings, money and
// deadline events, birthdays and anniversaries, one-off standout events, threads waiting on
// the other side, and commitments that have come due. Each borrows one pooled read
// connection for its whole run, takes no other lock, and binds its own row limit.
//
// The calendar queries take a window of UTC stamps compared with the stored start times as
// text, and the day shift: the local zone's offset from UTC as a date modifier of the form
// "<signed seconds> seconds" (e.g. "-18000 seconds"), which turns a start time into its
// local calendar date in SQL. A title key is the title trimmed of spaces and lower-cased; a
// routine event is flagged recurring or has its key on 3 or more local days of the whole
// calendar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "storage/commitments.h"
#include "storage/database.h"

namespace vantlecor::storage {

struct BusyDayRow {
  std::string day;  // local date, "YYYY-MM-DD"
  std::int64_t title_count = 0;
  bool operator==(const BusyDayRow&) const = default;
};

struct CalendarConflictRow {
  std::string first_event_id;  // the entry whose title key sorts first
  std::string second_event_id;
  std::optional<std::string> first_title;
  std::optional<std::string> second_title;
  std::string start_at;  // start of the first entry
  bool operator==(const CalendarConflictRow&) const = default;
};

// One entry per title key and local day: an event of the group, the group's earliest start,
// and whether any of its events is all-day.
struct CalendarTellEventRow {
  std::string server_event_id;
  std::optional<std::string> title;
  std::string start_at;
  std::optional<std::string> location;
  bool all_day = false;
  bool operator==(const CalendarTellEventRow&) const = default;
};

struct WaitingThreadRow {
  std::string thread_id;
  std::string received_at;  // the user's own latest message
  std::optional<std::string> title;
  bool operator==(const WaitingThreadRow&) const = default;
};

// The window of the calendar queries, with the local zone's day shift.
struct CalendarTellWindow {
  std::string start;
  std::string end;
  std::string day_shift;
};

// At most the two earliest days of the window with 5 or more distinct titled events of 5 to
// 720 minutes, and at least twice the average such count of all days that have one.
base::Result<std::vector<BusyDayRow>> query_calendar_busy_days(Storage& storage, const CalendarTellWindow& window);

// At most three overlapping pairs of entries (merged per title key and local day) with
// different keys, both lasting 5 to 720 minutes and not both routine; by the first's start.
base::Result<std::vector<CalendarConflictRow>> query_calendar_conflicts(Storage& storage,
                                                                        const CalendarTellWindow& window);

// At most three money or deadline entries of the window (recurring ones included).
base::Result<std::vector<CalendarTellEventRow>> query_upcoming_deadlines(Storage& storage,
                                                                         const CalendarTellWindow& window);

// At most three birthday or anniversary entries of the window (recurring ones included).
base::Result<std::vector<CalendarTellEventRow>> query_upcoming_milestones(Storage& storage,
                                                                          const CalendarTellWindow& window);

// At most four non-routine entries of the window that are neither milestones nor deadlines.
base::Result<std::vector<CalendarTellEventRow>> query_calendar_standouts(Storage& storage,
                                                                         const CalendarTellWindow& window);

// At most three threads, newest first, whose latest message is the user's, sent at or after
// `earlier` and before `later`, in a two-way thread, with at least 60 characters of text and
// a title that is no calendar event's title.
base::Result<std::vector<WaitingThreadRow>> query_waiting_on_them(Storage& storage, std::string_view later,
                                                                  std::string_view earlier);

// At most five open, undismissed commitments due on or before `cutoff` (text order), not
// snoozed past the database's clock and not from a muted sender, by due date; each with its
// days overdue to today's local date (`clock`) and any completion evidence, searched on the
// same read connection.
base::Result<std::vector<OverdueCommitment>> query_due_commitment_tells(Storage& storage, std::string_view cutoff,
                                                                        const base::Clock& clock);

}  // namespace vantlecor::storage
