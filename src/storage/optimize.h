// Lets the database refresh its query-planner statistics ("PRAGMA optimize;"), as done once
// when the program exits with a vault mounted.
#pragma once

namespace vantlecor::storage {

struct Storage;

// Runs on the calling thread under the writer's lock; logs its failures, returns nothing.
void storage_optimize(Storage& storage);

}  // namespace vantlecor::storage
