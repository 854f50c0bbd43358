// The style of the program's overlay windows that must not take the foreground or the focus
// from the application the user works in. The same mark tells the screen-context code that a
// window is one of ours.
#pragma once

#include <string_view>

#include "platform/shell.h"

namespace vantlecor::lib::overlay {

inline constexpr std::string_view kOverlayTarget = "vantlecor_desktop_lib::overlay";

// Adds the no-activate bit to the window's extended style, keeping the other bits. A window
// whose native handle cannot be had is logged once and left as it was.
void overlay_set_noactivate(platform::Shell& shell, std::string_view label);

}  // namespace vantlecor::lib::overlay
