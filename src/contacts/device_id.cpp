#include "contacts/device_id.h"

#include "base/log.h"
#include "base/uuid.h"

namespace vantlecor::contacts {

base::Result<std::string> DeviceIdCache::get_or_mint(platform::CredentialStore& store, const base::Clock& clock) {
  if (const std::string* id = cached_.get()) return *id;
  std::lock_guard lock(first_calls_);
  if (const std::string* id = cached_.get()) return *id;
  auto id = VTRY(read_or_mint_locked(store, clock));
  cached_.set(id);
  return id;
}

base::Result<std::string> DeviceIdCache::read_or_mint_locked(platform::CredentialStore& store,
                                                             const base::Clock& clock) {
  auto stored = store.get(platform::kCredentialService, kDeviceIdEntry);
  if (!stored) return base::fail(base::Error::wrap("failed to open keyring entry for device id", stored.error()));
  if (*stored && !(*stored)->empty()) return platform::secret_to_text(**stored);

  std::string minted = base::uuid_v7(clock);
  if (auto written = store.set(platform::kCredentialService, kDeviceIdEntry, platform::secret_from_text(minted));
      !written) {
    return base::fail(base::Error::wrap("failed to persist new device id to keyring", written.error()));
  }
  log::info(kDeviceIdTarget, "minted new device id and persisted to keyring");
  return minted;
}

DeviceIdCache& process_device_id_cache() {
  static DeviceIdCache cache;
  return cache;
}

base::Result<std::string> device_id_get_or_mint(platform::CredentialStore& store) {
  return process_device_id_cache().get_or_mint(store, base::real_clock());
}

}  // namespace vantlecor::contacts
