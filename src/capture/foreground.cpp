#include "capture/foreground.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "capture/browser_url.h"
#include "capture/privacy/redact.h"

namespace vantlecor::capture {
namespace {

constexpr std::array<std::string_view, 9> kShellWindowClasses = {
    "#32771",
    "Shell_TrayWnd",
    "TaskSwitcherWnd",
    "ForegroundStaging",
    "MultitaskingViewFrame",
    "Shell_SecondaryTrayWnd",
    "NotifyIconOverflowWindow",
    "XamlExplorerHostIslandWindow",
    "TopLevelWindowForOverflowXamlIsland",
};

constexpr std::array<std::string_view, 10> kShellHostProcesses = {
    "lockapp",       "searchapp",          "searchhost",          "snippingtool",         "screensketch",
    "textinputhost", "screenclippinghost", "shellexperiencehost", "peopleexperiencehost", "startmenuexperiencehost",
};

constexpr std::string_view kFrameHostImage = "applicationframehost.exe";
constexpr std::string_view kCoreWindowClass = "Windows.UI.Core.CoreWindow";

// UTF-16 units of one character that starts with `lead` in well-formed UTF-8.
std::size_t foreground_utf16_units(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }
std::size_t foreground_utf8_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string clip_window_title(std::string_view raw) {
  std::string title = base::utf8_lossy(raw);
  std::size_t units = 0;
  std::size_t bytes = 0;
  while (bytes < title.size()) {
    const auto lead = static_cast<unsigned char>(title[bytes]);
    if (units + foreground_utf16_units(lead) > kTitleMaxUtf16Units) break;
    units += foreground_utf16_units(lead);
    bytes += foreground_utf8_length(lead);
  }
  title.resize(std::min(bytes, title.size()));
  return title;
}

base::Result<ForegroundWindowInfo> get_info_for_hwnd(platform::DesktopPort& port, platform::WindowId window) {
  if (window == platform::kNoWindow) return base::fail("Null HWND passed to get_info_for_hwnd");
  auto raw_title = port.window_title(window);
  auto app = window_process_name(port, window);
  return ForegroundWindowInfo{app ? std::move(*app) : std::string(kUnknownApp),
                              raw_title ? clip_window_title(privacy::redact_secrets(base::utf8_lossy(*raw_title)).text)
                                        : std::string(),
                              window};
}

base::Result<ForegroundWindowInfo> capture_foreground_info(platform::DesktopPort& port) {
  const auto window = port.foreground_window();
  if (!window || *window == platform::kNoWindow) return base::fail("No foreground window");
  return get_info_for_hwnd(port, *window);
}

base::Result<std::string> window_process_name(platform::DesktopPort& port, platform::WindowId window) {
  const auto pid = port.window_process_id(window);
  if (!pid || *pid == 0) return base::fail("Could not get PID for window");
  auto name = VTRY(port.process_image_name(*pid));
  if (name.size() != kFrameHostImage.size() || !base::ascii_iequals(name, kFrameHostImage)) return name;
  if (const auto hosted = find_hosted_core_window(port, window, *pid)) {
    if (auto hosted_name = port.process_image_name(hosted->process_id)) return std::move(*hosted_name);
  }
  return name;
}

std::optional<HostedCoreWindow> find_hosted_core_window(platform::DesktopPort& port, platform::WindowId host,
                                                        std::uint32_t host_process_id) {
  for (const auto& child : port.child_windows(host)) {
    if (!child.visible || !child.class_name || *child.class_name != kCoreWindowClass) continue;
    const auto pid = port.window_process_id(child.id);
    if (pid && *pid != 0 && *pid != host_process_id) return HostedCoreWindow{child.id, *pid};
  }
  return std::nullopt;
}

bool is_shell_window_class(std::string_view class_name) {
  return std::find(kShellWindowClasses.begin(), kShellWindowClasses.end(), class_name) != kShellWindowClasses.end();
}

bool is_shell_host_process(std::string_view app_name) {
  std::string name = base::ascii_lower(base::trim_unicode(app_name));
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  return std::find(kShellHostProcesses.begin(), kShellHostProcesses.end(), name) != kShellHostProcesses.end();
}

bool is_capturable_window(platform::DesktopPort& port, platform::WindowId window) {
  if (window == platform::kNoWindow || !port.is_visible(window) || port.is_no_activate(window)) return false;
  if (port.is_shell_surface(window)) return false;
  const auto class_name = port.window_class(window);
  return !class_name || !is_shell_window_class(*class_name);
}

std::optional<ForegroundPreProbe> foreground_pre_probe(platform::DesktopPort& port) {
  auto info = capture_foreground_info(port);
  if (!info) return std::nullopt;
  ForegroundPreProbe probe;
  probe.has_render_widget = find_render_widget_child(port, info->hwnd).has_value();
  const auto class_name = port.window_class(info->hwnd);
  probe.is_transient_shell = (class_name && is_shell_window_class(*class_name)) || port.is_shell_surface(info->hwnd) ||
                             is_shell_host_process(info->app_name);
  probe.app_name = std::move(info->app_name);
  return probe;
}

}  // namespace vantlecor::capture
