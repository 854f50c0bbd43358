// The foreground pump: a thread of its own that turns every change of the desktop's active
// window into one call of a callback. The X11 body watches the root window's
// _NET_ACTIVE_WINDOW property and stops through an eventfd.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

namespace vantlecor::platform {

// The event code a change of the foreground window is reported with; other codes are not
// foreground changes.
inline constexpr std::uint32_t kForegroundEvent = 3;

struct ForegroundPumpCallbacks {
  std::function<void(std::uint32_t thread_id)> report_thread_id;  // called first, exactly once
  std::function<void(std::uint32_t event)> on_event;
};

// The X display named by the environment (DISPLAY); empty when none is given.
std::string default_display_name();

// Runs on the calling thread until `stop`: reports the thread's id first, then watches the
// display. With no display name it ends silently. When the watch cannot be set up it logs
// "foreground watch failed — foreground events will not fire" and ends.
void foreground_pump_run(const std::string& display_name, const ForegroundPumpCallbacks& callbacks,
                         std::stop_token stop);

}  // namespace vantlecor::platform
