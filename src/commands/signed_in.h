// The mounted vault's storage for the commands that read it: "not signed in" while no vault is
// mounted (the user is signed out).
#pragma once

#include <memory>

#include "commands/call.h"
#include "storage/database.h"
#include "vault/registry.h"

namespace vantlecor::commands {

inline base::Result<std::shared_ptr<storage::Storage>> signed_in_storage(const Call& call) {
  auto registry = VTRY(call.state<vault::VaultRegistry>("vault"));
  auto storage = vault::vault_storage(*registry);
  if (!storage) return base::fail("not signed in");
  return storage;
}

}  // namespace vantlecor::commands
