// Start-with-the-session entry of the program: the launch manager (is it registered, write it
// for the running executable, remove it) plus raw access to the entry's command text, which
// the vault lifecycle checks and repairs. Linux backend: an XDG autostart .desktop file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error_kinds.h"
#include "base/result.h"

namespace vantlecor::platform {

class Autostart {
 public:
  virtual ~Autostart() = default;

  // Launch manager.
  virtual base::Result<bool> is_enabled() = 0;
  virtual base::Status enable() = 0;   // writes the entry for the running executable
  virtual base::Status disable() = 0;  // removes the entry

  // The entry's command text as stored; none when the entry is missing or unreadable.
  virtual std::optional<std::string> read_command() = 0;
  // Replaces the entry's command text. An error of kind kOpenFailed means the entry could
  // not be opened for writing at all; any other error means the write itself failed.
  virtual base::Status write_command(const std::string& command) = 0;

  // Full path of the running executable; none when the system cannot say.
  virtual std::optional<std::filesystem::path> executable_path() = 0;

  static constexpr std::string_view kOpenFailed = base::kAutostartOpenFailed;
};

}  // namespace vantlecor::platform
