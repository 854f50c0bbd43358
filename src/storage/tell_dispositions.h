// The user's answers to tells and suggestions: tells dismissed for good or snoozed for a
// day, commitments dismissed or snoozed, and the muted subject keywords. Stamps are the
// injected clock's UTC time written "%Y-%m-%dT%H:%M:%SZ", so comparing them as text orders
// them in time. Writes take the storage writer for their one statement; lists borrow a
// pooled read connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "storage/database.h"

namespace vantlecor::storage {

struct TellDispositionKey {
  std::string detector_id;
  std::string instance_key;
  bool operator==(const TellDispositionKey&) const = default;
};

// The keys still in force: dismissed at any time, or snoozed until later than now (a snooze
// stops counting at the second it ends). In the database's order.
base::Result<std::vector<TellDispositionKey>> list_active_tell_dispositions(Storage& storage, const base::Clock& clock);

// Every muted keyword, most recently muted first.
base::Result<std::vector<std::string>> list_muted_subjects(Storage& storage);

// Dismisses a tell for good; an existing key keeps its first answer time and any snooze.
base::Status dismiss_tell(Storage& storage, std::string_view detector_id, std::string_view instance_key,
                          const base::Clock& clock);

// Hides a tell for 24 hours; an existing key keeps its first answer time and stays dismissed
// if it was.
base::Status snooze_tell(Storage& storage, std::string_view detector_id, std::string_view instance_key,
                         const base::Clock& clock);

// Marks a commitment dismissed now. An id that matches no row succeeds and changes nothing.
base::Status dismiss_commitment(Storage& storage, std::string_view server_commitment_id, const base::Clock& clock);

// Snoozes a commitment until now plus `hours`, replacing any earlier snooze (a dismissal
// stays). An end past the latest instant the clock can represent is refused with "snooze_commitment:
// snooze end out of range" and changes no row. An id that matches no row succeeds.
base::Status snooze_commitment(Storage& storage, std::string_view server_commitment_id, std::uint32_t hours,
                               const base::Clock& clock);

}  // namespace vantlecor::storage
