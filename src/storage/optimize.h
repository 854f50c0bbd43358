// Lets the database refresh its query-planner statistics ("PRAGMA optimize;"), as done once
// when the program exits with a vault mounted.
#pragma once

#include <memory>

namespace vantlecor::storage {

struct Storage;

// Runs on the calling thread under the writer's lock; logs its failures, returns nothing.
void storage_optimize(Storage& storage);

// Whether the cloud sync has mirrored the whole channel history: true only for the stored
// text "true" under `backfill_complete`; anything else, no row or a failed read is false.
bool sync_backfill_complete(std::shared_ptr<Storage> storage);

}  // namespace vantlecor::storage
