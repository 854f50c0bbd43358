// The small windows beside "main" (toasts, heads-up displays, the Sidekick panel, the dock,
// the coach), created hidden at set-up so their owners later only show and fill them. Every
// one loads the same page; the page picks its view from the window's label.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "base/result.h"
#include "platform/shell.h"

namespace vantlecor::shell {

struct AuxiliaryWindow {
  // The standard overlay flags (hidden, not focused, no frame, always on top, not in the
  // taskbar, the shared page) plus the window's own size and flags; x and y are where it goes
  // when no monitor is known.
  platform::WindowOptions options;
  std::string_view failure_warning;  // logged when it cannot be created at set-up
  bool noactivate = false;           // must not take the foreground or the focus when clicked
  bool top_right = false;            // placed at the top-right of its monitor
  bool app_icon = false;             // carries the application's default window icon
};

// Gives a window the no-activate mark (the overlay style, which lives above the shell).
using NoActivateMark = std::function<void(platform::Shell& shell, std::string_view label)>;

// Where a window of `width` logical pixels goes at the top-right of `monitor`, 16 logical
// pixels in from the right and top edges, in physical pixels; (1500, 16) with no monitor.
platform::Point top_right_position(const std::optional<platform::Monitor>& monitor, int width);

// The seven windows, in the order set-up creates them.
std::span<const AuxiliaryWindow> auxiliary_windows();

// Returns with the window present: an existing window of that label is left unchanged, else it
// is built and then given what its row asks for (placement, icon, the no-activate mark through
// `mark`, mouse pass-through), each best effort.
base::Status ensure_auxiliary_window(platform::Shell& shell, const AuxiliaryWindow& window, const NoActivateMark& mark);

// Creates all seven in order; one that fails is logged with its warning and skipped.
void create_auxiliary_windows(platform::Shell& shell, const NoActivateMark& mark);

// A hidden window for a label outside the seven (test pages of windows made later at run
// time, such as "meeting-hud"). Labels are lower-case letters, digits and "-" only, since
// each window's launcher page is a file named after it.
base::Status create_extra_hidden_window(platform::Shell& shell, std::string_view label);

}  // namespace vantlecor::shell
