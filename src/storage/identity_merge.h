// Folding one identity into another: everything that pointed at the merged identity moves to
// the survivor in one writer transaction, the merged identity stays as a tombstone naming
// its survivor, and an undo snapshot of what moved is kept so the merge can be split again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace vantlecor::storage {

struct Storage;
class Connection;

// The (kind, value) aliases of an identity, in the order the table gives them. Runs on the
// caller's connection, inside the caller's transaction.
base::Result<std::vector<std::pair<std::string, std::string>>> list_identity_aliases(const Connection& conn,
                                                                                     std::int64_t identity_id);

// True when merged; false when `merged_id` was already merged into someone (nothing changes).
// Holds the writer lock from the start of its transaction to its commit or rollback.
base::Result<bool> merge_identities(Storage& storage, std::int64_t survivor_id, std::int64_t merged_id,
                                    std::string_view merged_at);

}  // namespace vantlecor::storage
