// The lifecycle gate: one process-wide lock, granted in arrival order, that serialises vault
// activations and deactivations. It is always taken before the registry lock.
#pragma once

#include "base/fifo_mutex.h"

namespace vantlecor::base {
class StateStore;
}

namespace vantlecor::vault::lifecycle {

base::FifoMutex& lifecycle_gate();

// Unmounts whatever vault is mounted (sign-out), waiting for any activation in progress.
void vault_deactivate(base::StateStore& app);

}  // namespace vantlecor::vault::lifecycle
