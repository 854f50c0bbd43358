// Opens folders with xdg-open, the freedesktop way of reaching the default file manager.
#pragma once

#include <chrono>
#include <string>

#include "platform/folder_opener.h"

namespace vantlecor::platform::linux_backend {

// Starts "xdg-open" with `target` (a folder, file or address) as its one argument and reaps
// it in the background.
base::Status xdg_open(const std::string& target);

// The same with `program` (a path, or a name found in PATH) in place of xdg-open.
base::Status open_with(const std::string& program, const std::string& target);

// How long an opener may take to report that it could not open anything; one still running
// after that has handed the target on (a browser it started in the foreground, say).
inline constexpr std::chrono::milliseconds kOpenVerdictWait{3000};

// Opens `target` with `program` as open_with does, and says why when it could not: the program
// could not be started, or it ended with a failure status within `wait` (its first line of
// standard error in the message). With `needs_display`, a session with neither DISPLAY nor
// WAYLAND_DISPLAY fails at once, so that no text-mode browser takes over a terminal.
base::Status open_checked(const std::string& program, const std::string& target, bool needs_display,
                          std::chrono::milliseconds wait = kOpenVerdictWait);

class XdgFolderOpener final : public FolderOpener {
 public:
  base::Status open_folder(const std::filesystem::path& dir) override;
};

}  // namespace vantlecor::platform::linux_backend
