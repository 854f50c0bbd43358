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

void autostart_sync(platform::Autostart& autostart, bool want);

}  // namespace vantlecor::vault::lifecycle
