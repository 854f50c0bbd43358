#include "platform/linux/x11_shared.h"

#include "base/log.h"
// clang-format off
#include <X11/Xlib.h>
// clang-format on

#include <mutex>

namespace vantlecor::platform {
namespace {

std::atomic<bool>& lost_flag() {
  static std::atomic<bool> lost{false};
  return lost;
}

int x11_errors_record(Display*, XErrorEvent* event) {
  x11_last_error() = event->error_code;
  return 0;
}

// Called by Xlib on the thread whose request found the connection broken, once per such
// request; only the first call logs.
int x11_connection_lost(Display*) {
  if (!lost_flag().exchange(true)) {
    log::error(kX11Target, "X server connection lost — screen capture and window grabs stop; the program runs on");
  }
  return 0;
}

// Replaces the exit that follows the I/O error handler: returning keeps the process alive, and
// Xlib fails every later request on that display without touching the socket.
void x11_stay_alive(Display*, void*) {}

}  // namespace

void x11_record_errors() {
  static std::once_flag installed;
  std::call_once(installed, [] { XSetErrorHandler(x11_errors_record); });
}

Display* x11_open_display(const std::string& name) {
  x11_record_errors();
  static std::once_flag installed;
  std::call_once(installed, [] { XSetIOErrorHandler(x11_connection_lost); });
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (display != nullptr) XSetIOErrorExitHandler(display, x11_stay_alive, nullptr);
  return display;
}

bool x11_display_lost() { return lost_flag().load(); }

std::atomic<int>& x11_last_error() {
  static std::atomic<int> code{0};
  return code;
}

base::Result<ScreenRect> x11_window_rect(Display* display, unsigned long root, unsigned long window) {
  XWindowAttributes attrs{};
  if (XGetWindowAttributes(display, window, &attrs) == 0) return base::fail("window attributes unreadable");
  int x = 0;
  int y = 0;
  Window child = 0;
  if (XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) == 0) {
    return base::fail("window position unreadable");
  }
  return ScreenRect{x, y, x + attrs.width, y + attrs.height};
}

}  // namespace vantlecor::platform
