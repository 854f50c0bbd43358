// Small read-only lookups on the people graph: what the vault's owner is called, which
// identity a synced contact is linked to, and which live identity carries a name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantlecor::storage {

struct Storage;

// The canonical names of the identities marked as the owner (except "you" in any ASCII
// case), then their aliases that hold a letter and no ":". Unordered within each part, not
// de-duplicated. A value that is not text is passed over; a failing statement fails the call.
base::Result<std::vector<std::string>> self_identity_names(Storage& storage);

// The identity a cloud contact is linked to; none for an unknown or unlinked contact.
// "find_identity_by_server_contact_id failed" over the database error.
base::Result<std::optional<std::int64_t>> find_identity_by_server_contact_id(Storage& storage,
                                                                             std::string_view server_contact_id);

// The lowest-id live, unsuppressed identity whose canonical name equals `name` after the
// database's own TRIM (spaces only) and LOWER (ASCII letters only) on both sides.
// "find_identity_id_by_canonical_name" over the database error.
base::Result<std::optional<std::int64_t>> find_identity_id_by_canonical_name(Storage& storage, std::string_view name);

}  // namespace vantlecor::storage
