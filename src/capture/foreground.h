// Which window the user is looking at: the identity (application, title, window) of the
// foreground window or of a given one, the tests that tell shell surfaces and windows not
// worth capturing apart, and the quick probe the capture loop runs before each tick.
// Stateless; any thread may call these at the same time with its own or a shared port
// (the port guards itself).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "capture/types.h"
#include "platform/desktop_port.h"

namespace vantlecor::capture {

inline constexpr std::string_view kUnknownApp = "unknown";
inline constexpr std::size_t kTitleMaxUtf16Units = 512;

// The result of the pre-tick probe.
struct ForegroundPreProbe {
  std::string app_name;
  bool has_render_widget = false;
  bool is_transient_shell = false;
  bool operator==(const ForegroundPreProbe&) const = default;
};

// The foreground window's identity; "No foreground window" when there is none.
base::Result<ForegroundWindowInfo> capture_foreground_info(platform::DesktopPort& port);
// The given window's identity; a null window is an error. Its title is already redacted
// (secrets replaced as in captured text), so nothing downstream stores, indexes, logs or sends
// a secret a title shows.
base::Result<ForegroundWindowInfo> get_info_for_hwnd(platform::DesktopPort& port, platform::WindowId window);
// The image name of the window's process; for a window of the application frame host, the
// name of the application it hosts.
base::Result<std::string> window_process_name(platform::DesktopPort& port, platform::WindowId window);

// A hosted application's window inside a frame host: its window and process.
struct HostedCoreWindow {
  platform::WindowId window = platform::kNoWindow;
  std::uint32_t process_id = 0;
};
// The first visible child of class "Windows.UI.Core.CoreWindow" owned by another process.
std::optional<HostedCoreWindow> find_hosted_core_window(platform::DesktopPort& port, platform::WindowId host,
                                                        std::uint32_t host_process_id);

// False for a null, invisible, no-activate or shell window.
bool is_capturable_window(platform::DesktopPort& port, platform::WindowId window);
// The shell's own window classes (exact, case-sensitive).
bool is_shell_window_class(std::string_view class_name);
// The shell's helper processes, by name (any case, with or without ".exe").
bool is_shell_host_process(std::string_view app_name);

// The foreground window's application, whether it shows a Chromium page, and whether it is
// a transient shell surface; none when there is no foreground window.
std::optional<ForegroundPreProbe> foreground_pre_probe(platform::DesktopPort& port);

// A window title as the identity keeps it: well-formed UTF-8, at most 512 UTF-16 units,
// never cut inside a character.
std::string clip_window_title(std::string_view raw);

}  // namespace vantlecor::capture
