// The application-name tests of the capture gates. Names are data as the user or the desktop
// gives them; every comparison also accepts a name without ".exe", so the process names of
// this platform ("firefox-esr", "vantlecor_desktop") match the same lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantlecor::capture::privacy {

// Trimmed, lower-cased (full Unicode) and without one trailing ".exe".
std::string normalize_app_name(std::string_view name);
// normalize_app_name of each entry, in order, leaving out empty results.
std::vector<std::string> normalize_app_list(const std::vector<std::string>& names);
// True when the name, normalised, is one of the (normalised) user-excluded applications.
bool is_app_excluded(const std::vector<std::string>& excluded_apps, std::string_view name);
// The same test against a list normalize_app_list already made.
bool in_normalized_app_list(const std::vector<std::string>& normalized, std::string_view name);
// True for the applications that are never captured (clipboard managers and the like).
bool is_forced_excluded_app(std::string_view name);
// True for a web browser's process.
bool is_browser_app(std::string_view name);
// True for this program's own process.
bool is_own_process_name(std::string_view name);

}  // namespace vantlecor::capture::privacy
