#include "platform/linux/xdg_autostart.h"

#include "base/fs.h"

#include <cstdlib>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

namespace vantlecor::platform::linux_backend {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_text(const fs::path& p) {
  auto text = base::read_file(p);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The Exec= value of the [Desktop Entry] group, as written in the file.
std::optional<std::string> exec_line(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  bool in_entry = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (in_entry && line.starts_with("Exec=")) return line.substr(5);
  }
  return std::nullopt;
}

}  // namespace

std::string desktop_exec_quote(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        out += "\\\\";
        out += c;
        break;  // quote-level, then string-level
      case '\\': out += "\\\\\\\\"; break;
      case '%': out += "%%"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

XdgAutostart::XdgAutostart(fs::path autostart_dir, std::string file_stem, std::string display_name,
                           std::optional<fs::path> executable)
    : dir_(std::move(autostart_dir)),
      file_(dir_ / (file_stem + ".desktop")),
      display_name_(std::move(display_name)),
      executable_(std::move(executable)) {}

std::optional<fs::path> XdgAutostart::default_dir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    return fs::path(xdg) / "autostart";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return fs::path(home) / ".config" / "autostart";
  }
  return std::nullopt;
}

base::Result<bool> XdgAutostart::is_enabled() {
  std::error_code ec;
  bool exists = fs::exists(file_, ec);
  if (ec) return base::fail(fmt::format("cannot inspect {}: {}", file_.string(), ec.message()));
  if (!exists) return false;
  auto text = read_text(file_);
  if (!text) return base::fail(fmt::format("cannot read {}", file_.string()));
  return exec_line(*text).has_value();
}

base::Status XdgAutostart::enable() {
  auto exe = executable_path();
  if (!exe) return base::fail("cannot determine the running executable's path");
  return write_entry(desktop_exec_quote(exe->string()));
}

base::Status XdgAutostart::disable() {
  std::error_code ec;
  fs::remove(file_, ec);
  if (ec) return base::fail(fmt::format("failed to remove {}: {}", file_.string(), ec.message()));
  return {};
}

std::optional<std::string> XdgAutostart::read_command() {
  auto text = read_text(file_);
  if (!text) return std::nullopt;
  return exec_line(*text);
}

base::Status XdgAutostart::write_command(const std::string& command) {
  std::error_code ec;
  if (!fs::exists(file_, ec)) {
    return base::fail(fmt::format("no autostart entry at {}", file_.string()), kOpenFailed);
  }
  return write_entry(command);
}

base::Status XdgAutostart::write_entry(const std::string& exec_value) {
  // A line break would start a new key in the file; such a value is never written.
  if (exec_value.find_first_of("\r\n") != std::string::npos) {
    return base::fail("autostart command must be a single line");
  }
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (ec) {
    return base::fail(fmt::format("failed to create {}: {}", dir_.string(), ec.message()), kOpenFailed);
  }
  std::string body = fmt::format(
      "[Desktop Entry]\nType=Application\nName={}\nExec={}\nTerminal=false\nX-GNOME-Autostart-enabled=true\n",
      display_name_, exec_value);
  return base::write_file_atomic(file_, body);
}

std::optional<fs::path> XdgAutostart::executable_path() {
  if (executable_) return executable_;
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

}  // namespace vantlecor::platform::linux_backend
