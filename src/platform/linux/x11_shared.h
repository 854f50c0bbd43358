// What the X11 backends share. Errors: one process-wide handler records the code of the last
// failed request instead of ending the process, as Xlib's default handler does; each backend
// serialises its requests under its own mutex, clears the code before a request and calls
// XSync before it reads the code. And a window's rectangle on the screen.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/result.h"
#include "platform/desktop_port.h"

struct _XDisplay;

namespace vantlecor::platform {

// The code of the last X error; 0 when none since it was cleared.
std::atomic<int>& x11_last_error();
// Installs the recording handler (again is harmless).
void x11_record_errors();

// The window's rectangle in the coordinates of `root`; the caller holds its display's lock.
base::Result<ScreenRect> x11_window_rect(_XDisplay* display, unsigned long root, unsigned long window);

}  // namespace vantlecor::platform
