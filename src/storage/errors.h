// Errors the storage code and other lock holders share: a poisoned lock turned into an
// ordinary error, and a stored content item id that is not a UUID.
#pragma once

#include <string_view>
#include <utility>

#include "base/poison_lock.h"
#include "base/result.h"

namespace vantlecor::storage {

// "lock poisoned: poisoned lock: another task failed inside". Takes the guard of a lock
// found poisoned and releases it on return (the lock stays poisoned); callers return the
// error at once without touching the guarded value.
template <class Guard>
base::Error lock_poisoned_error(Guard guard) {
  (void)std::move(guard);
  return base::poisoned_error("lock poisoned: ");
}

// "invalid UUID in existing row", with the parser's error as its cause.
base::Error invalid_uuid_row_error(base::Error parse_error);

// Reads a UUID given hyphenated or as 32 bare hex digits (either case) and writes it in the
// lowercase hyphenated form. Errors name what is wrong with the text.
base::Result<std::string> parse_uuid_text(std::string_view text);

}  // namespace vantlecor::storage
