// A browser's address, read from its address bar through the accessibility tree, and the
// child-window tests that tell a Chromium page or an embedded Chromium view from other windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "platform/accessibility_tree.h"
#include "platform/desktop_port.h"

namespace vantlecor::capture {

inline constexpr std::string_view kRenderWidgetClass = "Chrome_RenderWidgetHostHWND";
inline constexpr std::string_view kChromiumWidgetPrefix = "Chrome_WidgetWin";

// The first visible child that draws a Chromium page.
std::optional<platform::WindowId> find_render_widget_child(platform::DesktopPort& port, platform::WindowId window);
// True when any child, visible or not, is a Chromium widget window.
bool has_chromium_widget_child(platform::DesktopPort& port, platform::WindowId window);

// A Qt top-level window: its class begins "Qt" and a digit and holds "QWindow"
// ("Qt5QWindowIcon"); false when the class cannot be read.
bool is_qt_window(platform::DesktopPort& port, platform::WindowId window);

// The window-class facts a capture's gates look at, probed once per capture.
struct WindowClassFacts {
  bool has_render_widget = false;  // a visible Chromium page child
  bool chromium_gated = false;     // no such child, but a Chromium widget child
  bool qt_window = false;
  bool operator==(const WindowClassFacts&) const = default;
};
WindowClassFacts probe_window_classes(platform::DesktopPort& port, platform::WindowId window);

// The address a text in an address bar stands for: an http(s) address as it is, or a bare
// host (two or more labels) with "https://" put in front; none for anything else.
std::optional<std::string> normalize_address_text(std::string_view text);

// Walks the window's control view breadth first (400 ms, 160 elements, depth 10) for an
// edit or combo box whose value is an address. None on a miss, which is logged.
std::optional<std::string> browser_url_walk(platform::AccessibilityTree& tree, platform::DesktopPort& port,
                                            platform::WindowId window, base::Clock& clock);

}  // namespace vantlecor::capture
