// The schedule of the people graph's sweep: one at once, then one 900 s after the previous
// one ended, for the whole run. Signing in or out does not restart it; each sweep sees the
// vault mounted at its time.
#pragma once

#include <chrono>
#include <stop_token>

#include "base/clock.h"

namespace vantlecor::base {
class StateStore;
}

namespace vantlecor::lib {

inline constexpr std::chrono::seconds kContactSweepInterval{900};

// Runs until `stop`. A turn with no sweep registered returns at once, like a signed-out sweep.
void contact_maintenance_loop(const base::StateStore& app, base::Clock& clock, std::stop_token stop);

}  // namespace vantlecor::lib
