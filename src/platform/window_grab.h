// The pixels of a window: one grab copies a top-level window's current image into a
// top-down BGRA buffer and notes the monitor it lies on. Backends: X11 (XShm, else
// XGetImage; platform/linux/x11_window_grab.cpp) under a display; a null grabber without one;
// a scripted fake in the tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/desktop_port.h"

namespace vantlecor::platform {

// The pixels of one window: width × height × 4 bytes, rows top to bottom, each pixel blue,
// green, red and a fourth byte the backend leaves as it finds it.
struct WindowFrame {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::string> monitor;  // the monitor under the window; none when unknown
  bool operator==(const WindowFrame&) const = default;
};

inline constexpr std::int32_t kMaxGrabSide = 16384;

// The width and height of a window's rectangle when a grab may take it; the texts
// "capture_window: non-positive window size {w}x{h}" and "capture_window: window too large to
// capture ({w}x{h})" otherwise.
base::Result<std::pair<std::uint32_t, std::uint32_t>> grab_size(const ScreenRect& rect);

class WindowGrabber {
 public:
  virtual ~WindowGrabber() = default;
  // The window's current image. Called on the caller's thread; a backend guards its own
  // connection.
  virtual base::Result<WindowFrame> capture_window(WindowId window) = 0;
};

// A grabber for a program without a display: every grab fails with "no display to grab from".
std::unique_ptr<WindowGrabber> null_window_grabber();

// The X11 backend on the named display (":99"), or on the one DISPLAY names; an error when no
// display can be opened. `use_shm` false keeps to XGetImage even where MIT-SHM is offered.
base::Result<std::unique_ptr<WindowGrabber>> open_x11_window_grabber(const std::string& display_name = {},
                                                                     bool use_shm = true);

}  // namespace vantlecor::platform
