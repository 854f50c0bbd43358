#include "platform/linux/x11_errors.h"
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

}  // namespace vantlecor::platform
