#include "platform/window_grab.h"

#include <fmt/format.h>

namespace vantlecor::platform {

base::Result<std::pair<std::uint32_t, std::uint32_t>> grab_size(const ScreenRect& rect) {
  const std::int64_t width = std::int64_t{rect.right} - rect.left;
  const std::int64_t height = std::int64_t{rect.bottom} - rect.top;
  if (width < 1 || height < 1) {
    return base::fail(fmt::format("capture_window: non-positive window size {}x{}", width, height));
  }
  if (width > kMaxGrabSide || height > kMaxGrabSide) {
    return base::fail(fmt::format("capture_window: window too large to capture ({}x{})", width, height));
  }
  return std::pair{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

namespace {

class NullWindowGrabber final : public WindowGrabber {
 public:
  base::Result<WindowFrame> capture_window(WindowId) override { return base::fail("no display to grab from"); }
};

}  // namespace

std::unique_ptr<WindowGrabber> null_window_grabber() { return std::make_unique<NullWindowGrabber>(); }

}  // namespace vantlecor::platform
