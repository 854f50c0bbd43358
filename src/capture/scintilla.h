// The documents of a window's visible text editor controls (class "Scintilla"), copied out
// of the editor's process, with a warm cache private to each capture thread that keeps each
// window's last text for 15 seconds. The cache is thread-local, so no lock guards it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "platform/desktop_port.h"

namespace vantlecor::capture {

inline constexpr std::string_view kEditorClass = "Scintilla";
inline constexpr std::chrono::milliseconds kEditorLengthTimeout{200};
inline constexpr std::chrono::milliseconds kEditorTextTimeout{500};
inline constexpr std::int64_t kEditorMaxLength = 4000000;
inline constexpr std::chrono::seconds kEditorWarmFor{15};

// The documents of the window's visible editor controls, each decoded as UTF-8 (invalid
// sequences replaced), joined with a blank line; none when no control gives text. Without
// `on_demand` a cached text younger than 15 seconds is returned instead of reading again.
std::optional<std::string> read_scintilla_text(platform::DesktopPort& desktop, base::Clock& clock,
                                               platform::WindowId window, bool on_demand);

// The window's visible editor controls, in enumeration order.
std::vector<platform::WindowId> collect_scintilla_children(platform::DesktopPort& desktop, platform::WindowId window);

}  // namespace vantlecor::capture
