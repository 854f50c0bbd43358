// The small windows beside "main" (toasts, heads-up displays, the Sidekick panel, the dock,
// the coach), created hidden at set-up so their owners later only show and fill them. Every
// one loads the same page; the page picks its view from the window's label.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "platform/shell.h"

namespace vantlecor::shell {

struct AuxiliaryWindow {
  std::string_view label;
  std::string_view title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool resizable = false;
  bool transparent = false;  // window and page backgrounds
  bool shadow = true;
  bool ignores_cursor = false;            // mouse input passes through to what lies beneath
  std::optional<std::pair<int, int>> position;  // where it goes when no monitor is known; none: centred
  std::string_view failure_warning;       // logged when it cannot be created at set-up
};

// The seven windows, in the order set-up creates them.
std::span<const AuxiliaryWindow> auxiliary_windows();

// The shell's description of one: the standard overlay flags (hidden, not focused, no frame,
// always on top, not in the taskbar) plus the window's own size and flags.
platform::WindowSpec auxiliary_window_spec(const AuxiliaryWindow& window);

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
