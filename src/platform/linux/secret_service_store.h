// Credential store backed by the freedesktop Secret Service (gnome-keyring, KeePassXC, ...)
// through libsecret. Entries are items of the default collection carrying our own schema,
// with the service and the entry name as attributes; secrets are stored as binary values.
#pragma once

#include <memory>

#include "base/result.h"
#include "platform/credential_store.h"

namespace vantlecor::platform::linux_backend {

// Reaches the Secret Service on the session bus (starting a session with it), or reports
// why it cannot be reached. The store's calls block the calling thread.
base::Result<std::shared_ptr<CredentialStore>> open_secret_service_store();

}  // namespace vantlecor::platform::linux_backend
