// The X errors of this process's X11 backends: one process-wide handler records the code of
// the last failed request instead of ending the process, as Xlib's default handler does.
// Each backend serialises its requests under its own mutex, clears the code before a
// request and calls XSync before it reads the code.
#pragma once

#include <atomic>

namespace vantlecor::platform {

// The code of the last X error; 0 when none since it was cleared.
std::atomic<int>& x11_last_error();
// Installs the recording handler (again is harmless).
void x11_record_errors();

}  // namespace vantlecor::platform
