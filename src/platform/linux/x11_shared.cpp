#include "platform/linux/x11_shared.h"
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace vantlecor::platform {
namespace {

int x11_errors_record(Display*, XErrorEvent* event) {
  x11_last_error() = event->error_code;
  return 0;
}

}  // namespace

std::atomic<int>& x11_last_error() {
  static std::atomic<int> code{0};
  return code;
}

void x11_record_errors() { XSetErrorHandler(x11_errors_record); }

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
