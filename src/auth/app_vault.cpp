#include "auth/app_vault.h"

#include "vault/lifecycle/activation.h"
#include "vault/lifecycle/gate.h"

namespace vantlecor::auth {

base::Status AppVaultActivator::activate(const std::string& user_id) {
  return vault::lifecycle::vault_activate(app_, user_id);
}

void AppVaultActivator::deactivate() { vault::lifecycle::vault_deactivate(app_); }

}  // namespace vantlecor::auth
