#include "vault/lifecycle/services.h"

#include "base/state_store.h"
#include "base/time.h"
#include "config/config.h"
#include "storage/activity_records.h"

namespace vantlecor::vault::lifecycle {

std::shared_ptr<DocumentIndexer> document_indexer_handle(base::StateStore& app) {
  auto slot = app.get<DocumentIndexerSlot>();
  if (!slot) return nullptr;
  std::lock_guard guard(slot->mutex);
  return slot->handle;
}

bool document_indexer_restart(const base::StateStore& app, const config::DocumentIndexerConfig& section,
                              std::shared_ptr<storage::Storage> storage) {
  auto starter = app.get<DocumentIndexerStarter>();
  auto slot = app.get<DocumentIndexerSlot>();
  if (!starter || !slot) return false;
  std::lock_guard guard(slot->mutex);
  if (auto running = std::move(slot->handle)) running->stop();
  slot->handle = starter->start(section, std::move(storage));
  return true;
}

base::Status StoredFocusSessionCleanup::close_orphans(storage::Storage& storage, base::SystemTime activated_at) {
  const std::string before = base::format_rfc3339(activated_at, base::Fraction::Auto, base::Zone::Colon);
  VTRY(storage::close_orphan_focus_sessions(storage, before));
  return {};
}

}  // namespace vantlecor::vault::lifecycle
