#include "vault/lifecycle/gate.h"

#include <mutex>

#include "vault/registry.h"

namespace vantlecor::vault::lifecycle {

base::FifoMutex& lifecycle_gate() {
  static base::FifoMutex gate;  // created on first use, lives until exit
  return gate;
}

void vault_deactivate(base::StateStore& app) {
  std::lock_guard gate(lifecycle_gate());
  vault_unmount(app);
}

}  // namespace vantlecor::vault::lifecycle
