// Join tables that mirror a parent row's JSON list of people as one row per lower-case
// address, so events and threads can be found by attendee or participant through an index.
// Runs on the writer connection inside the caller's transaction; the caller holds the writer
// lock.
#pragma once

#include <optional>
#include <string_view>

#include "base/result.h"
#include "storage/connection.h"

namespace vantlecor::storage {

// The four identifiers of one join table. Only the constants below exist: statement texts
// are formatted from them and never from data.
struct JoinSpec {
  std::string_view parent_table;
  std::string_view parent_key_column;
  std::string_view child_table;
  std::string_view child_column;
};

inline constexpr JoinSpec kCalendarAttendeesJoin{"channel_calendar_events", "server_event_id",
                                                 "channel_event_attendees", "event_id"};
inline constexpr JoinSpec kThreadParticipantsJoin{"channel_threads", "server_thread_id", "channel_thread_participants",
                                                  "thread_id"};

// Replaces the child rows of the parent whose key column equals `parent_key` with the
// addresses of `people_json`: an array of address strings, or of objects carrying "email"
// (else "Email"). Absent, blank, "null" or unreadable JSON leaves no rows and is no error.
// A missing parent fails with "resolve {parent table} id for join sync" and changes nothing.
base::Status resolve_id_for_join_sync(const Connection& writer, const JoinSpec& spec, std::string_view parent_key,
                                      std::optional<std::string_view> people_json);

}  // namespace vantlecor::storage
