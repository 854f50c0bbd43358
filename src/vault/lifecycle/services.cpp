#include "vault/lifecycle/services.h"

#include "base/state_store.h"

namespace vantlecor::vault::lifecycle {

std::shared_ptr<DocumentIndexer> document_indexer_handle(base::StateStore& app) {
  auto slot = app.get<DocumentIndexerSlot>();
  if (!slot) return nullptr;
  std::lock_guard guard(slot->mutex);
  return slot->handle;
}

}  // namespace vantlecor::vault::lifecycle
