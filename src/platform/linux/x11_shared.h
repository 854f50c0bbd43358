// What the X11 backends share. Errors: one process-wide handler records the code of the last
// failed request instead of ending the process, as Xlib's default handler does; each backend
// serialises its requests under its own mutex, clears the code before a request and calls
// XSync before it reads the code. A lost X server: one process-wide I/O error handler logs once
// and raises a flag, where Xlib's default would end the program; every backend checks the flag
// before it touches its display and then fails at once, so capture and window grabs stop while
// the rest of the program runs on. And a window's rectangle on the screen.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/result.h"
#include "platform/desktop_port.h"

struct _XDisplay;

namespace vantlecor::platform {

inline constexpr std::string_view kX11Target = "vantlecor_desktop_lib::platform::x11";

// Installs the process-wide error handler (once). A toolkit that installs its own at start, one
// that ends the process on an error nobody expected, calls this after it: a window that another
// client closed between a look-up and a request about it is then an error code, not the end.
// The handler is the process's only one from then on: the toolkit's own error traps no longer
// see a code, so its code must also check each request's own result (as Xlib's replies give it).
void x11_record_errors();

// Opens the display (empty name: $DISPLAY) with both handlers installed; null when it cannot be
// opened. Any thread.
_XDisplay* x11_open_display(const std::string& name);

// True once the connection to an X server was lost. The program has one X server: when it is
// gone, the X11 parts stay stopped for the rest of the run. Any thread.
bool x11_display_lost();

// The code of the last X error; 0 when none since it was cleared.
std::atomic<int>& x11_last_error();

// The window's rectangle in the coordinates of `root`; the caller holds its display's lock.
base::Result<ScreenRect> x11_window_rect(_XDisplay* display, unsigned long root, unsigned long window);

}  // namespace vantlecor::platform
