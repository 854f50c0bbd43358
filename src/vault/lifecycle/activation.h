// Vault activation: the one road by which a signed-in user's vault becomes the mounted vault.
// Behind the lifecycle gate it leaves the same user's vault alone, otherwise unmounts what is
// mounted, opens the user's database, settings and screenshot database, installs them in the
// registry and brings the per-vault services in line with the settings.
#pragma once

#include <string_view>

#include "base/result.h"

namespace vantlecor::base {
class StateStore;
}

namespace vantlecor::vault::lifecycle {

// Errors: "failed to open vault for {id}" and "failed to load config for {id}" (each with the
// failing step as cause), "vault disappeared immediately after mount". A user id that is not
// 16 lowercase hexadecimal digits is refused before anything is touched.
base::Status vault_activate(const base::StateStore& app, std::string_view user_id_hash);

// The same for a caller that already holds the lifecycle gate (a restore that replaced the
// vault's files and mounts it again before anyone else may activate or deactivate).
base::Status vault_activate_gate_held(const base::StateStore& app, std::string_view user_id_hash);

}  // namespace vantlecor::vault::lifecycle
