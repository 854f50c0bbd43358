// Autostart through the XDG autostart folder: one "<file_stem>.desktop" file whose Exec= line
// holds the quoted executable path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/autostart.h"

namespace vantlecor::platform::linux_backend {

class XdgAutostart final : public Autostart {
 public:
  // `autostart_dir` is usually $XDG_CONFIG_HOME/autostart; `executable` overrides the
  // running executable's path (tests), otherwise /proc/self/exe is read.
  XdgAutostart(std::filesystem::path autostart_dir, std::string file_stem, std::string display_name,
               std::optional<std::filesystem::path> executable = std::nullopt);

  // $XDG_CONFIG_HOME/autostart, else ~/.config/autostart; none without either variable.
  static std::optional<std::filesystem::path> default_dir();

  base::Result<bool> is_enabled() override;
  base::Status enable() override;
  base::Status disable() override;
  std::optional<std::string> read_command() override;
  base::Status write_command(const std::string& command) override;
  std::optional<std::filesystem::path> executable_path() override;

  const std::filesystem::path& file() const { return file_; }

 private:
  base::Status write_entry(const std::string& exec_value);

  std::filesystem::path dir_;
  std::filesystem::path file_;
  std::string display_name_;
  std::optional<std::filesystem::path> executable_;
};

// The Exec= form of one path: double-quoted, with the characters the desktop-entry format
// reserves inside quotes escaped and '%' doubled.
std::string desktop_exec_quote(const std::string& path);

}  // namespace vantlecor::platform::linux_backend
