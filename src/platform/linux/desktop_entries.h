// Installed applications from freedesktop desktop entries: the "applications" folders of the
// XDG data directories, user first. The first file of a desktop-file id wins, so a user's
// entry (or a user's Hidden=true) shadows the system one. An entry names its application by
// the real file its Exec line starts, since the capture gate names a window's application by
// the running process's executable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/installed_apps.h"

namespace vantlecor::platform::linux_backend {

// The keys of one entry's [Desktop Entry] group that matter here, `name` in the current
// locale. Reading uses GLib's key-file reader, so value escapes are already undone.
struct DesktopEntryFields {
  std::optional<std::string> type;
  std::optional<std::string> name;
  std::optional<std::string> exec;
  std::optional<std::string> try_exec;
  bool no_display = false;
  bool hidden = false;
};
base::Result<DesktopEntryFields> read_desktop_entry(const std::filesystem::path& file);

// The program an Exec line starts: its first word after the quoting rules, with field codes
// dropped and an `env VAR=…` prefix looked through. A flatpak launcher's program is the file
// name of its --command= value, which lives inside the sandbox (`in_sandbox`). None when the
// line does not parse or names no program.
struct ExecProgram {
  std::string program;
  bool in_sandbox = false;
  bool operator==(const ExecProgram&) const = default;
};
std::optional<ExecProgram> exec_program(std::string_view exec);

// The real file a program name runs: a path as given, else the first executable regular file
// of that name in `path_list` (colon-separated), with symbolic links resolved. None when
// nothing runnable is found.
std::optional<std::filesystem::path> resolve_program(std::string_view program, std::string_view path_list);

// Holds only its folders and PATH, fixed at construction; every scan reads the files afresh,
// so scans on several threads share nothing.
class DesktopEntrySource final : public InstalledAppSource {
 public:
  // `data_dirs`: the XDG data directories in precedence order; `path_list`: the PATH to
  // resolve programs in.
  DesktopEntrySource(std::vector<std::filesystem::path> data_dirs, std::string path_list)
      : data_dirs_(std::move(data_dirs)), path_list_(std::move(path_list)) {}

  // From $XDG_DATA_HOME (else ~/.local/share), $XDG_DATA_DIRS (else /usr/local/share and
  // /usr/share) and $PATH.
  static DesktopEntrySource from_environment();

  std::vector<InstalledApp> scan() const override;

 private:
  std::vector<std::filesystem::path> data_dirs_;
  std::string path_list_;
};

}  // namespace vantlecor::platform::linux_backend
