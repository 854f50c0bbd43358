// Recovers a main window whose page never reports that it painted: after 18 s it reloads the
// window's page once, and after 10 s more it shows the window anyway.
#pragma once

#include <atomic>
#include <memory>
#include <stop_token>

#include "base/clock.h"
#include "platform/shell.h"

namespace vantlecor::lib {

// Runs to its end (or the stop): checks `ready` once a second and ends as soon as it is set.
void paint_watchdog(platform::Shell& shell, std::shared_ptr<const std::atomic<bool>> ready, base::Clock& clock,
                    std::stop_token stop);

}  // namespace vantlecor::lib
