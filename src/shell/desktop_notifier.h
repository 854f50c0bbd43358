// Desktop notifications through the freedesktop notification service on the session bus.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "platform/shell.h"

namespace vantlecor::shell {

class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  // Shows `n`; fails when no notification service answers. Safe from any thread.
  virtual base::Status send(const platform::Notification& n) = 0;
};

// Calls org.freedesktop.Notifications.Notify on the session bus named by
// DBUS_SESSION_BUS_ADDRESS, as `app_name`, with `icon`'s pixels.
std::unique_ptr<DesktopNotifier> make_session_bus_notifier(std::string app_name, const platform::Image& icon);

}  // namespace vantlecor::shell
