// What the calendar tell queries share: the SQL pieces that give a title key's day count,
// the money/deadline and milestone title patterns, and the grouped entry they select; and
// running one of them with its window, limit and day shift bound.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "storage/database.h"
#include "storage/query_rows.h"
#include "storage/tell_queries.h"

namespace vantlecor::storage {

// The number of distinct local days (?4 is the day shift) on which the title key `key`, a
// non-blank key, occurs among all stored events; looked up through the title-key index for
// each key the query asks about, instead of counting every key of the calendar.
#define VANTLECOR_TELL_KEY_DAYS(key)              \
  "(SELECT COUNT(DISTINCT date(x.start_at, ?4)) " \
  "FROM channel_calendar_events x WHERE lower(trim(x.title)) = " key ")"

// Whole minutes from `start` to `end`, truncated towards zero; NULL when either time cannot be
// read. The day fractions are rounded to the millisecond the stamps carry before dividing, so
// an event of exactly 5 or 720 minutes is not cut to one minute less by binary fractions.
#define VANTLECOR_TELL_MINUTES(start, end) \
  "CAST(round((julianday(" end ") - julianday(" start ")) * 86400000) / 60000 AS INT)"

// A money or deadline title; the patterns " due" and "pay " keep their space.
#define VANTLECOR_TELL_DEADLINE_TITLE      \
  "(cce.title LIKE '%$%' "                 \
  "OR lower(cce.title) LIKE '%cancel%' "   \
  "OR lower(cce.title) LIKE '%deadline%' " \
  "OR lower(cce.title) LIKE '%expire%' "   \
  "OR lower(cce.title) LIKE '%last day%' " \
  "OR lower(cce.title) LIKE '% due%' "     \
  "OR lower(cce.title) LIKE '%pay %' "     \
  "OR lower(cce.title) LIKE '%rent%' "     \
  "OR lower(cce.title) LIKE '%insurance%')"

// A birthday or anniversary title.
#define VANTLECOR_TELL_MILESTONE_TITLE     \
  "(lower(cce.title) LIKE '%anniversar%' " \
  "OR lower(cce.title) LIKE '%birthday%' " \
  "OR lower(cce.title) LIKE '%b-day%')"

// The grouped entry of the deadline, milestone and standout queries, over events `cce`.
#define VANTLECOR_TELL_EVENT_COLUMNS              \
  "SELECT cce.server_event_id, cce.title, "       \
  "MIN(cce.start_at) AS start_at, cce.location, " \
  "MAX(cce.all_day) AS all_day "
// Events of the window (?1..?2) with a non-blank title.
#define VANTLECOR_TELL_EVENT_WINDOW                  \
  "WHERE cce.start_at >= ?1 AND cce.start_at <= ?2 " \
  "AND cce.title IS NOT NULL AND trim(cce.title) <> '' "
// One entry per title key and local day, earliest first, at most ?3.
#define VANTLECOR_TELL_EVENT_GROUPS                          \
  "GROUP BY lower(trim(cce.title)), date(cce.start_at, ?4) " \
  "ORDER BY start_at ASC "                                   \
  "LIMIT ?3"

// Runs a calendar tell query with ?1 window start, ?2 window end, ?3 `limit`, ?4 day shift.
template <class Row, class ReadRow>
base::Result<std::vector<Row>> run_calendar_tell_query(Storage& storage, std::string_view sql, const QueryTexts& texts,
                                                       const CalendarTellWindow& window, std::int64_t limit,
                                                       ReadRow&& read_row) {
  return read_all<Row>(
      storage, sql, texts,
      [&](Statement& stmt) { stmt.bind(1, window.start).bind(2, window.end).bind(3, limit).bind(4, window.day_shift); },
      std::forward<ReadRow>(read_row));
}

// Reads the columns of VANTLECOR_TELL_EVENT_COLUMNS.
base::Result<CalendarTellEventRow> read_calendar_tell_event_row(const Statement& stmt);

}  // namespace vantlecor::storage
