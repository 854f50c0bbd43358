#include "capture/privacy/app_names.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace vantlecor::capture::privacy {
namespace {

constexpr std::string_view kAppNamesExe = ".exe";

constexpr std::array<std::string_view, 5> kOwnProcessNames = {
    "vantlecor-desktop", "vantlecor desktop", "vantlecor-desktop.exe", "vantlecor desktop.exe",
    "vantlecor_desktop",  // this build's program
};

// Browser image names, and the process names the same browsers have on this platform.
constexpr std::array<std::string_view, 15> kBrowserNames = {
    "arc.exe",      "zen.exe",       "brave.exe",   "opera.exe",        "chrome.exe",
    "msedge.exe",   "vivaldi.exe",   "firefox.exe", "opera_gx.exe",     "chromium.exe",
    "waterfox.exe", "librewolf.exe", "firefox-esr", "chromium-browser", "vivaldi-bin",
};

constexpr std::array<std::string_view, 21> kForcedExcludedApps = {
    "yc3",
    "ditto",
    "clipx",
    "copyq",
    "ccpro",
    "clibor",
    "arsclip",
    "clipmate",
    "clipjump",
    "clipclip",
    "clipdiary",
    "clipangel",
    "clipcache",
    "clipmagic",
    "1clipboard",
    "clipboardpro",
    "yankeeclipper",
    "clipboardfusion",
    "clipboardmaster",
    "comfortclipboard",
    "clipboardhelpandspell",
};

std::string_view app_names_without_exe(std::string_view name) {
  if (name.ends_with(kAppNamesExe)) name.remove_suffix(kAppNamesExe.size());
  return name;
}

// True when `name` (already folded) is in `list`, with or without ".exe" on either side.
template <std::size_t N>
bool app_names_listed(const std::array<std::string_view, N>& list, std::string_view name) {
  const std::string_view bare = app_names_without_exe(name);
  return std::any_of(list.begin(), list.end(),
                     [&](std::string_view entry) { return entry == name || app_names_without_exe(entry) == bare; });
}

}  // namespace

std::string normalize_app_name(std::string_view name) {
  std::string lowered = base::to_lower(base::trim_unicode(name));
  if (lowered.ends_with(kAppNamesExe)) lowered.resize(lowered.size() - kAppNamesExe.size());
  return lowered;
}

std::vector<std::string> normalize_app_list(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& name : names) {
    std::string n = normalize_app_name(name);
    if (!n.empty()) out.push_back(std::move(n));
  }
  return out;
}

bool is_app_excluded(const std::vector<std::string>& excluded_apps, std::string_view name) {
  return in_normalized_app_list(normalize_app_list(excluded_apps), name);
}

bool in_normalized_app_list(const std::vector<std::string>& normalized, std::string_view name) {
  const std::string n = normalize_app_name(name);
  return !normalized.empty() && !n.empty() && std::find(normalized.begin(), normalized.end(), n) != normalized.end();
}

bool is_forced_excluded_app(std::string_view name) {
  return app_names_listed(kForcedExcludedApps, normalize_app_name(name));
}

bool is_browser_app(std::string_view name) { return app_names_listed(kBrowserNames, base::ascii_lower(name)); }

bool is_own_process_name(std::string_view name) { return app_names_listed(kOwnProcessNames, base::to_lower(name)); }

}  // namespace vantlecor::capture::privacy
