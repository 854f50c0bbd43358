// Brings the session autostart entry in line with the mounted user's `autostart_enabled`
// setting, and repairs an entry that points at another copy of the program or whose path
// is not quoted. Every outcome is logged; nothing here fails the caller.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vantlecor::platform {
class Autostart;
}

namespace vantlecor::vault::lifecycle {

// True when `command` is present and does not start with `executable` (quoted or bare,
// surrounding whitespace and ASCII letter case ignored).
bool autostart_entry_stale(const std::optional<std::string>& command,
                           const std::optional<std::filesystem::path>& executable);

// True when `executable` lies in the build folder of a checkout: a CMake cache beside its folder
// (build/CMakeCache.txt for build/bin/vantlecor_desktop).
bool runs_from_build_folder(const std::filesystem::path& executable);

// Why the entry is brought in line. At a mount the setting may hold only its default, so a
// program run from a build folder writes no entry then; a change of the setting (or a sign-out)
// is the user's own request and is followed wherever the program runs.
enum class AutostartCause { Mount, UserRequest };

void autostart_sync(platform::Autostart& autostart, bool want, AutostartCause cause = AutostartCause::Mount);

}  // namespace vantlecor::vault::lifecycle
