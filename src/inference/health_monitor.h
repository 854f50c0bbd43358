// The health monitor beside a running local model server: every 10 s it asks the server's
// health endpoint, and after two failed checks in a row it restarts the server in place (same
// port, arguments, ring and job). It ends once the server is shut down.
#pragma once

#include <memory>
#include <stop_token>

#include "base/task.h"

namespace vantlecor::inference {

class Sidecar;

// The monitor's loop; holds `sidecar` until it ends (shutdown, or `stop`).
void sidecar_health_monitor(std::shared_ptr<Sidecar> sidecar, std::stop_token stop = {});

// The monitor as an owned task ("sidecar-health").
base::OwnedTask start_sidecar_health_monitor(std::shared_ptr<Sidecar> sidecar);

}  // namespace vantlecor::inference
