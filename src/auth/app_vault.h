// Sign-in's vault mounting, carried out by the program's vault lifecycle.
#pragma once

#include "auth/ports.h"

namespace vantlecor::base {
class StateStore;
}

namespace vantlecor::auth {

class AppVaultActivator final : public VaultActivator {
 public:
  explicit AppVaultActivator(base::StateStore& app) : app_(app) {}
  base::Status activate(const std::string& user_id) override;
  void deactivate() override;

 private:
  base::StateStore& app_;
};

}  // namespace vantlecor::auth
