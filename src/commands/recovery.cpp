// Commands of the recovery key and of restoring a vault from a copy of its folder.
#include "vault/recovery/recovery.h"

#include "base/clock.h"
#include "commands/call.h"
#include "commands/families.h"
#include "platform/credential_store.h"
#include "platform/folder_opener.h"
#include "vault/registry.h"

namespace vantlecor::commands {

namespace {

// With no registry nobody can be signed in.
base::Result<std::shared_ptr<vault::VaultRegistry>> registry_of(Call& call) {
  auto registry = call.state<vault::VaultRegistry>("registry");
  if (!registry) return base::fail(std::string(vault::recovery::kNotSignedIn));
  return registry;
}

const base::Clock& wall_clock() {
  static const base::RealClock clock;
  return clock;
}

}  // namespace

void register_recovery_commands(CommandRegistry& r) {
  r.add("create_recovery_key", [](Call& call) -> Answer {
    auto registry = VTRY(registry_of(call));
    auto store = VTRY(call.state<platform::CredentialStore>("store"));
    return Json(VTRY(vault::recovery::create_recovery_key(*registry, *store, wall_clock())));
  });
  r.add("regenerate_recovery_key", [](Call& call) -> Answer {
    auto registry = VTRY(registry_of(call));
    auto store = VTRY(call.state<platform::CredentialStore>("store"));
    return Json(VTRY(vault::recovery::regenerate_recovery_key(*registry, *store, wall_clock())));
  });
  r.add("recovery_key_status", [](Call& call) -> Answer {
    auto registry = VTRY(registry_of(call));
    return vault::recovery::recovery_key_status(*registry);
  });
  r.add("restore_from_backup", [](Call& call) -> Answer {
    const auto folder = VTRY(call.arg<std::string>("folder"));
    const auto key = VTRY(call.arg<std::string>("recoveryKey"));
    VTRY(vault::recovery::restore_from_backup(call.app(), folder, key));
    return nullptr;
  });
  r.add("reveal_backup_folder", [](Call& call) -> Answer {
    auto registry = VTRY(registry_of(call));
    auto opener = VTRY(call.state<platform::FolderOpener>("opener"));
    VTRY(vault::recovery::reveal_backup_folder(*registry, *opener));
    return nullptr;
  });
}

}  // namespace vantlecor::commands
