// This installation's device id: one text per operating-system account, kept in the
// credential store entry "device-id" and cached for the rest of the process once read or
// minted. The beacon, the relay identity and the cloud sync all read it through here, so they
// see one value.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "base/set_once.h"
#include "platform/credential_store.h"

namespace vantlecor::contacts {

inline constexpr std::string_view kDeviceIdEntry = "device-id";
inline constexpr std::string_view kDeviceIdTarget = "contacts::device_id";

// The device id of one process. `first_calls_` serialises the calls that find the cache
// empty, so two first calls never mint two ids (the stored and the cached id always agree);
// once the cache is set, calls read it without any lock.
class DeviceIdCache {
 public:
  // The cached id; else the stored one (taken exactly as stored when it is not empty); else a
  // new UUID v7 minted on `clock`, stored and logged. Only a missing or empty entry is
  // replaced: a store that fails to read fails the call and nothing is written or cached.
  base::Result<std::string> get_or_mint(platform::CredentialStore& store, const base::Clock& clock);

 private:
  base::Result<std::string> read_or_mint_locked(platform::CredentialStore& store, const base::Clock& clock);

  std::mutex first_calls_;
  base::SetOnce<std::string> cached_;
};

// The process's cache, shared by every caller of device_id_get_or_mint.
DeviceIdCache& process_device_id_cache();

// The device id of this installation, through the process's cache, on the real clock.
base::Result<std::string> device_id_get_or_mint(platform::CredentialStore& store);

}  // namespace vantlecor::contacts
