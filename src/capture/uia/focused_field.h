// Where the keyboard focus is in a window: whether the focused element is a real field of
// that window (not chrome, not another window), and a short description of it: the
// conversation a chat field belongs to, else a path of element names upwards. Stateless;
// runs on the capture worker thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "platform/accessibility_tree.h"
#include "platform/desktop_port.h"

namespace vantlecor::capture::uia {

inline constexpr std::string_view kConversationPrefix = "conversation with ";
inline constexpr std::string_view kFocusPathSeparator = " \u203A ";

// False for window chrome (menus, tabs, tool and title bars) and for elements of another
// top-level window; `walker` is used only to climb to ancestors.
bool is_focus_helpful(platform::TreeWalker& walker, const platform::ElementRef& element, platform::WindowId window,
                      platform::DesktopPort& desktop);

// "conversation with …" or a path of up to four names, within 250 ms; none on failure.
std::optional<std::string> describe_focused_field(platform::AccessibilityTree& automation,
                                                  platform::DesktopPort& desktop, platform::WindowId window,
                                                  base::Clock& clock);

}  // namespace vantlecor::capture::uia
