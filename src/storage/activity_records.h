// The store's side of the activity records: window listings of activity cards, activity
// segments and application focus sessions, their JSON for the UI, and the repair that closes
// focus sessions a crash left open. The per-application focus totals live in stats.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/clock.h"
#include "base/result.h"

namespace vantlecor::storage {

struct Storage;

struct ActivityCardRow {
  std::int64_t id = 0;
  std::string started_at;
  std::string ended_at;
  std::int64_t active_seconds = 0;
  std::string title;
  std::string summary;
  std::optional<std::string> detail;
  std::string category;
  std::string primary_app;
  std::optional<std::string> primary_domain;
  std::optional<std::string> distractions_json;
  std::optional<std::string> entities_json;
  std::int64_t salience = 0;
  std::optional<std::string> source_segment_ids;
  bool distilled = false;
  std::string model_used;
  std::int64_t prompt_rev = 0;
  bool operator==(const ActivityCardRow&) const = default;
};

struct ActivitySegmentRow {
  std::int64_t id = 0;
  std::string bucket_start;
  std::string started_at;
  std::string ended_at;
  std::int64_t active_seconds = 0;
  std::string primary_app;
  std::optional<std::string> primary_domain;
  std::string summary;
  std::optional<std::string> detail;
  std::int64_t salience = 0;
  std::optional<std::string> entities_json;
  std::optional<std::string> source_item_ids;
  bool distilled = false;
  std::string model_used;
  std::int64_t prompt_rev = 0;
  bool operator==(const ActivitySegmentRow&) const = default;
};

struct FocusSessionRow {
  std::string app_name;
  std::string window_title;
  std::string gained_at;
  std::optional<std::string> lost_at;  // absent while the session is open
  std::int64_t active_seconds = 0;
  std::optional<std::string> domain;
  bool operator==(const FocusSessionRow&) const = default;
};

// One instant's activity: the focus sessions around it (oldest first) and the card and segment
// that cover it. `FocusSessionRow` is the focus session these records carry.
struct ActivityAtInstant {
  std::string instant;  // RFC 3339
  std::vector<FocusSessionRow> sessions;
  std::optional<ActivityCardRow> card;
  std::optional<ActivitySegmentRow> segment;
  bool operator==(const ActivityAtInstant&) const = default;
};

// True when start <= instant and, when `end` is present and parses, instant < end. Each text is
// RFC 3339 or a date-time without a zone, taken as UTC. An instant or start that does not parse
// gives false; a missing or unparsable end leaves the span open.
bool span_contains_instant(std::string_view start, const std::optional<std::string>& end, std::string_view instant);

// Active cards overlapping [start, end) with strict bounds, oldest first. Errors "prepare /
// query list_activity_cards_in_window", "collect activity cards".
base::Result<std::vector<ActivityCardRow>> list_activity_cards_in_window(Storage& storage, std::string_view start,
                                                                         std::string_view end, std::uint32_t limit);

// Segments that began within [start, end] (both inclusive) with at least `min_salience`,
// newest first. Errors "prepare / query list_activity_segments_in_window", "collect activity
// segments".
base::Result<std::vector<ActivitySegmentRow>> list_activity_segments_in_window(Storage& storage, std::string_view start,
                                                                               std::string_view end,
                                                                               std::int64_t min_salience,
                                                                               std::uint32_t limit);

// Focus sessions overlapping the window, an open one lasting until `clock`'s now; oldest
// first. Errors "prepare / query list_focus_sessions_in_window", "collect focus session rows".
base::Result<std::vector<FocusSessionRow>> list_focus_sessions_in_window(Storage& storage, std::string_view start,
                                                                         std::string_view end, std::uint32_t limit,
                                                                         const base::Clock& clock);

// What the records say about one moment `instant` (RFC 3339, any offset): the earliest active
// card covering it, the latest of the four segments begun in the 30 minutes up to it that
// covers it, and up to 24 focus sessions overlapping the 20 minutes on either side (an open
// one lasting until `clock`'s now). The three reads run in that order; the first failure is
// the lookup's. A text that does not parse fails with "bad instant: " and the parser's message.
base::Result<ActivityAtInstant> activity_at_instant_lookup(Storage& storage, std::string_view instant,
                                                           const base::Clock& clock);

// Closes the sessions left open that began before `activated_at` (stored-time text of the
// vault's activation): each at its start plus its active time, at most 4 hours, to the
// second. A session the capture loop opened after the mount is left alone. Returns the rows
// changed. Error "failed to cleanup unclosed focus sessions".
base::Result<std::uint64_t> close_orphan_focus_sessions(Storage& storage, std::string_view activated_at);

// Inserts one closed session (lost_at set) under the writer lock. Errors "lock poisoned: ..."
// and "failed to insert focus session" with the database's cause.
base::Status insert_focus_session(Storage& storage, const FocusSessionRow& row);

// The records as the UI reads them: camelCase keys in field order, absent texts as null.
nlohmann::ordered_json activity_card_json(const ActivityCardRow& row);
nlohmann::ordered_json activity_segment_json(const ActivitySegmentRow& row);
nlohmann::ordered_json focus_session_json(const FocusSessionRow& row);

}  // namespace vantlecor::storage
