// Credential store kept in files: one file per entry in a private folder (mode 0700), each
// file holding the raw secret (mode 0600), replaced atomically. Meant only for machines
// without a Secret Service, and only when the user asks for it; the secrets are protected by
// the folder's permissions alone.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/credential_store.h"

namespace vantlecor::platform {

std::shared_ptr<CredentialStore> make_file_credential_store(std::filesystem::path dir);

}  // namespace vantlecor::platform
