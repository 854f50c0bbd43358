// The user's calendar events whose start lies in a window, read from the de-duplicated
// calendar (one row per title and start time), optionally narrowed by a text filter on the
// title or location. Read-only; each call borrows one pooled read connection for its run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "storage/database.h"

namespace vantlecor::storage {

struct CalendarEventRow {
  std::string server_event_id;
  std::optional<std::string> title;
  std::string start_at;  // as stored
  std::string end_at;
  std::optional<std::string> organizer_email;
  std::optional<std::string> attendees_json;  // as stored, not parsed
  std::optional<std::string> description;
  std::optional<std::string> location;
  bool all_day = false;
  std::optional<std::string> recurrence_uid;
};

// Events with `start` <= start_at <= `end` (text order; the end time plays no part), by
// ascending start. A non-blank `filter` must occur, case-insensitively, in the title or the
// location ("%" and "_" stay wildcards). `limit` is clamped to 1..200.
base::Result<std::vector<CalendarEventRow>> query_calendar_events(Storage& storage, std::string_view start,
                                                                  std::string_view end,
                                                                  const std::optional<std::string>& filter,
                                                                  std::size_t limit);

// The two counting statements of the calendar keyword probe, exactly as the probe runs them.
inline constexpr std::string_view kCalendarRangeCountSql =
    "SELECT COUNT(*) FROM calendar_events_dedup\n             WHERE start_at >= ?1 AND start_at <= ?2";
inline constexpr std::string_view kCalendarKeywordHitsSql =
    "SELECT COUNT(*) FROM calendar_events_dedup\n             WHERE start_at >= ?1 AND start_at <= ?2\n"
    "               AND (\n                    LOWER(COALESCE(title,'')) LIKE ?3\n"
    "                    OR LOWER(COALESCE(location,'')) LIKE ?3\n               )";

// The two counts of the calendar keyword probe, each on a read connection of its own: the
// events whose start lies in [since, until] (text order, both ends included), and those of
// them whose title or location holds `keyword` (trimmed and lower-cased; "%" and "_" stay
// wildcards, as in the fetch that follows; a blank keyword counts every event). Every failure,
// the connection's included, is wrapped as "count calendar events in range" or "count
// calendar keyword hits".
base::Result<std::int64_t> count_calendar_events_in_range(Storage& storage, std::string_view since,
                                                          std::string_view until);
base::Result<std::int64_t> count_calendar_keyword_hits(Storage& storage, std::string_view since, std::string_view until,
                                                       std::string_view keyword);

}  // namespace vantlecor::storage
