#include "vault/registry.h"

#include <mutex>
#include <shared_mutex>

#include "base/log.h"
#include "base/state_store.h"
#include "note_extractor/buffer.h"
#include "vault/lifecycle/services.h"

namespace vantlecor::vault {

namespace {
constexpr std::string_view kTarget = "vantlecor_desktop_lib::vault";
}

std::atomic<bool> LAUNCHER_DOCK_ENABLED{false};

std::optional<MountedVault> VaultRegistry::snapshot() const {
  std::shared_lock guard(lock_);
  return entry_;
}

void VaultRegistry::install(MountedVault entry) {
  std::unique_lock guard(lock_);
  std::optional<std::string> previous;
  if (entry_) previous = entry_->user_id_hash;
  entry_.reset();
  const std::string user = entry.user_id_hash;
  entry_ = std::move(entry);
  key_lost_.reset();
  if (!previous) {
    log::info(kTarget, "vault mounted", {log::text("user_id_hash", user)});
  } else if (*previous != user) {
    log::info(kTarget, "vault switched", {log::text("from", *previous), log::text("to", user)});
    // One account's recent texts never reach another account's notes.
    note_extractor::note_buffer().clear();
  }
}

void VaultRegistry::remove() {
  std::unique_lock guard(lock_);
  std::optional<MountedVault> old = std::move(entry_);
  entry_.reset();
  if (old) {
    log::info(kTarget, "vault unmounted", {log::text("user_id_hash", old->user_id_hash)});
    old.reset();  // the references go before the write lock does
    note_extractor::note_buffer().clear();
  }
}

void VaultRegistry::set_key_lost(std::optional<std::string> user_id_hash) {
  std::unique_lock guard(lock_);
  key_lost_ = std::move(user_id_hash);
}

std::optional<std::string> VaultRegistry::key_lost() const {
  std::shared_lock guard(lock_);
  return key_lost_;
}

std::optional<MountedVault> vault_active_snapshot(const VaultRegistry& registry) { return registry.snapshot(); }

std::optional<std::string> vault_active_user(const VaultRegistry& registry) {
  auto s = registry.snapshot();
  if (!s) return std::nullopt;
  return std::move(s->user_id_hash);
}

std::shared_ptr<SettingsHandle> vault_config(const VaultRegistry& registry) {
  auto s = registry.snapshot();
  return s ? std::move(s->config) : nullptr;
}

std::shared_ptr<storage::Storage> vault_storage(const VaultRegistry& registry) {
  auto s = registry.snapshot();
  return s ? std::move(s->storage) : nullptr;
}

std::shared_ptr<screenshots::FramesDb> vault_frames_db(const VaultRegistry& registry) {
  auto s = registry.snapshot();
  return s ? std::move(s->frames_db) : nullptr;
}

void vault_registry_install(VaultRegistry& registry, MountedVault entry) { registry.install(std::move(entry)); }

void vault_unmount(const base::StateStore& app) {
  LAUNCHER_DOCK_ENABLED.store(false);
  if (auto slot = app.get<lifecycle::DocumentIndexerSlot>()) {
    std::shared_ptr<lifecycle::DocumentIndexer> running;
    {
      std::lock_guard guard(slot->mutex);
      running = std::move(slot->handle);
      slot->handle.reset();
    }
    if (running) running->stop();  // the stop signal goes out after the slot is unlocked
  }
  auto registry = app.get<VaultRegistry>();
  if (!registry) return;
  CLOUD_AI_ENABLED.store(false);
  registry->remove();
  registry->set_key_lost(std::nullopt);
}

}  // namespace vantlecor::vault
