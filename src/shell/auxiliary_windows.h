// The small windows beside "main" (toasts, heads-up displays, the Sidekick panel, the dock,
// the coach), created hidden at set-up so their owners later only show and fill them. Every
// one loads the same page; the page picks its view from the window's label.
#pragma once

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
};

// The seven windows, in the order set-up creates them.
std::span<const AuxiliaryWindow> auxiliary_windows();

// Returns with the window present: an existing window of that label is left unchanged, else
// it is built (and, for the caret dot, made to ignore the mouse).
base::Status ensure_auxiliary_window(platform::Shell& shell, const AuxiliaryWindow& window);

// Creates all seven in order; one that fails is logged with its warning and skipped.
void create_auxiliary_windows(platform::Shell& shell);

// A hidden window for a label outside the seven (test pages of windows made later at run
// time, such as "meeting-hud"). Labels are lower-case letters, digits and "-" only, since
// each window's launcher page is a file named after it.
base::Status create_extra_hidden_window(platform::Shell& shell, std::string_view label);

}  // namespace vantlecor::shell
