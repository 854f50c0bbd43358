#include "shell/capabilities.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "shell/app_config.h"

namespace vantlecor::shell {

namespace {

constexpr std::string_view kCapabilityWindows[] = {
    "dictate-hud",      "launcher-dock",   "main",           "meeting-hud",
    "onboarding-coach", "recording-toast", "sidekick-panel", "suggestion-toast",
};

// Sorted, so lookups can bisect.
constexpr auto kGranted = [] {
  std::array<std::string_view, 127> keys = {
      // application
      "plugin:app|bundle_type",
      "plugin:app|identifier",
      "plugin:app|name",
      "plugin:app|register_listener",
      "plugin:app|remove_listener",
      "plugin:app|version",
      "plugin:app|shell_version",
      // autostart
      "plugin:autostart|disable",
      "plugin:autostart|enable",
      "plugin:autostart|is_enabled",
      // deep links
      "plugin:deep-link|get_current",
      // dialogs
      "plugin:dialog|message",
      "plugin:dialog|open",
      "plugin:dialog|save",
      // events
      "plugin:event|emit",
      "plugin:event|emit_to",
      "plugin:event|listen",
      "plugin:event|unlisten",
      // HTTP
      "plugin:http|fetch",
      "plugin:http|fetch_cancel",
      "plugin:http|fetch_send",
      "plugin:http|fetch_read_body",
      "plugin:http|fetch_cancel_body",
      // images
      "plugin:image|from_bytes",
      "plugin:image|from_path",
      "plugin:image|new",
      "plugin:image|rgba",
      "plugin:image|size",
      // menus
      "plugin:menu|append",
      "plugin:menu|create_default",
      "plugin:menu|get",
      "plugin:menu|insert",
      "plugin:menu|is_checked",
      "plugin:menu|is_enabled",
      "plugin:menu|items",
      "plugin:menu|new",
      "plugin:menu|popup",
      "plugin:menu|prepend",
      "plugin:menu|remove",
      "plugin:menu|remove_at",
      "plugin:menu|set_accelerator",
      "plugin:menu|set_as_app_menu",
      "plugin:menu|set_as_help_menu_for_nsapp",
      "plugin:menu|set_as_window_menu",
      "plugin:menu|set_as_windows_menu_for_nsapp",
      "plugin:menu|set_checked",
      "plugin:menu|set_enabled",
      "plugin:menu|set_icon",
      "plugin:menu|set_text",
      "plugin:menu|text",
      // notifications
      "plugin:notification|batch",
      "plugin:notification|cancel",
      "plugin:notification|check_permissions",
      "plugin:notification|create_channel",
      "plugin:notification|delete_channel",
      "plugin:notification|get_active",
      "plugin:notification|get_pending",
      "plugin:notification|is_permission_granted",
      "plugin:notification|list_channels",
      "plugin:notification|notify",
      "plugin:notification|permission_state",
      "plugin:notification|register_action_types",
      "plugin:notification|register_listener",
      "plugin:notification|remove_active",
      "plugin:notification|request_permission",
      "plugin:notification|show",
      // opener
      "plugin:opener|open_url",
      "plugin:opener|reveal_item_in_dir",
      // paths
      "plugin:path|basename",
      "plugin:path|dirname",
      "plugin:path|extname",
      "plugin:path|is_absolute",
      "plugin:path|join",
      "plugin:path|normalize",
      "plugin:path|resolve",
      "plugin:path|resolve_directory",
      // process
      "plugin:process|exit",
      "plugin:process|restart",
      // resources
      "plugin:resources|close",
      // tray
      "plugin:tray|get_by_id",
      "plugin:tray|new",
      "plugin:tray|remove_by_id",
      "plugin:tray|set_icon",
      "plugin:tray|set_icon_as_template",
      "plugin:tray|set_menu",
      "plugin:tray|set_show_menu_on_left_click",
      "plugin:tray|set_temp_dir_path",
      "plugin:tray|set_title",
      "plugin:tray|set_tooltip",
      "plugin:tray|set_visible",
      // updater
      "plugin:updater|check",
      "plugin:updater|download",
      "plugin:updater|download_and_install",
      "plugin:updater|install",
      // webview
      "plugin:webview|get_all_webviews",
      "plugin:webview|internal_toggle_devtools",
      "plugin:webview|webview_position",
      "plugin:webview|webview_size",
      // window
      "plugin:window|available_monitors",
      "plugin:window|current_monitor",
      "plugin:window|cursor_position",
      "plugin:window|get_all_windows",
      "plugin:window|inner_position",
      "plugin:window|inner_size",
      "plugin:window|internal_toggle_maximize",
      "plugin:window|is_always_on_top",
      "plugin:window|is_closable",
      "plugin:window|is_decorated",
      "plugin:window|is_enabled",
      "plugin:window|is_focused",
      "plugin:window|is_fullscreen",
      "plugin:window|is_maximizable",
      "plugin:window|is_maximized",
      "plugin:window|is_minimizable",
      "plugin:window|is_minimized",
      "plugin:window|is_resizable",
      "plugin:window|is_visible",
      "plugin:window|monitor_from_point",
      "plugin:window|outer_position",
      "plugin:window|outer_size",
      "plugin:window|primary_monitor",
      "plugin:window|scale_factor",
      "plugin:window|set_theme",
      "plugin:window|set_title",
      "plugin:window|start_dragging",
      "plugin:window|theme",
      "plugin:window|title",
  };
  std::sort(keys.begin(), keys.end());
  return keys;
}();

// The loopback stand-ins of the cloud service: both spellings of the loopback host, on the two
// ports the cloud allowlist admits (config/cloud_address.h).
const net::UrlPattern kHttpScope[] = {
    {"http", "localhost:5000", "/**"},
    {"http", "127.0.0.1:5000", "/**"},
    {"http", "localhost:5173", "/**"},
    {"http", "127.0.0.1:5173", "/**"},
    {"https", kCloudHost, "/**"},
    {"https", kReleaseDownloadHost, "/**"},
    {"https", kModelHubHost, "/*/resolve/**"},
    {"https", kCodeHost, "/ggml-org/**"},
    {"https", kCodeAssetHost, "/**"},
    {"https", kBlobStorageHostPattern, "/**"},
};

}  // namespace

std::span<const std::string_view> capability_windows() { return kCapabilityWindows; }
std::span<const std::string_view> granted_facility_commands() { return kGranted; }
std::span<const net::UrlPattern> http_url_scope() { return kHttpScope; }

base::Status check_command_permission(std::string_view name, std::string_view window, bool local_origin) {
  if (!name.starts_with("plugin:")) return {};
  bool granted =
      local_origin && std::binary_search(std::begin(kGranted), std::end(kGranted), name) &&
      std::find(std::begin(kCapabilityWindows), std::end(kCapabilityWindows), window) != std::end(kCapabilityWindows);
  if (granted) return {};
  return base::fail(fmt::format("Command {} not allowed by ACL", name));
}

bool opener_url_allowed(std::string_view url) {
  for (std::string_view prefix : {"mailto:", "tel:"}) {
    if (url.starts_with(prefix)) return true;
  }
  static const net::UrlPattern kWeb[] = {{"http", "*", "*"}, {"https", "*", "*"}};
  return (url.starts_with("http://") || url.starts_with("https://")) && net::url_in_scope(url, kWeb);
}

}  // namespace vantlecor::shell
