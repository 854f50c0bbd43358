#include "storage/optimize.h"

#include "base/log.h"
#include "storage/content_items.h"
#include "storage/database.h"

namespace vantlecor::storage {

void storage_optimize(Storage& storage) {
  auto writer = storage.writer.lock();
  if (writer.poisoned()) {
    log::warn(kStorageTarget, "PRAGMA optimize skipped — storage mutex poisoned");
    return;
  }
  if (auto r = writer->exec("PRAGMA optimize;"); !r) {
    log::warn(kStorageTarget, "PRAGMA optimize failed", {log::text("error", r.error().chain())});
  }
}

bool sync_backfill_complete(std::shared_ptr<Storage> storage) {
  auto value = sync_state_get(*storage, "backfill_complete");
  return value && *value && **value == "true";
}

}  // namespace vantlecor::storage
