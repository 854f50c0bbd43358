// Recognising a note the assistant already keeps, whatever its wording's case, spacing or
// closing punctuation, and setting a note's status (re-applying it marks the note reinforced).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"

namespace vantlecor::storage {

struct Storage;

// Every run of white space one space (none at the start), each character the first character
// of its lower-case mapping, the ends trimmed, then trailing ". , ; : ! ?" removed.
std::string note_normal_form(std::string_view text);

// The id of the first note (in the "All" listing's order) whose content has the normal form
// `normal_form`, which is compared as given.
base::Result<std::optional<std::int64_t>> find_note_by_normal_form(Storage& storage, std::string_view normal_form);

// Sets the status as given and stamps `updated_at`; a status of "active" in any ASCII case
// also stamps `last_reinforced_at`. An id no note has changes nothing.
base::Status assistant_note_set_status(Storage& storage, std::int64_t id, std::string_view status,
                                       const base::Clock& clock = base::real_clock());

}  // namespace vantlecor::storage
