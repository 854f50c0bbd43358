// Linux backend of the known folders: XDG base directories and user directories.
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <vector>

#include "base/text.h"
#include "platform/child_process.h"

namespace vantlecor::platform {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path p(value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

base::Result<std::filesystem::path> home_dir() {
  if (auto home = absolute_env("HOME")) return *home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return base::fail("no home directory");
}

}  // namespace

base::Result<std::filesystem::path> user_data_dir() {
  if (auto xdg = absolute_env("XDG_DATA_HOME")) return *xdg;
  auto home = VTRY(home_dir());
  return home / ".local" / "share";
}

base::Result<std::filesystem::path> documents_dir() {
  auto home = VTRY(home_dir());
  // xdg-user-dir answers the home folder itself when no documents folder is configured.
  if (auto child = ChildProcess::spawn({"xdg-user-dir", {"DOCUMENTS"}, true})) {
    auto output = (*child)->read_all();
    auto code = (*child)->wait();
    if (output && code && *code == 0) {
      std::string_view dir = base::trim_unicode(output->out);
      if (!dir.empty() && dir.front() == '/' && std::filesystem::path(dir) != home) return std::filesystem::path(dir);
    }
  }
  return home / "Documents";
}

base::Result<std::filesystem::path> app_data_dir() {
  auto base_dir = user_data_dir();
  if (!base_dir) return base::fail("could not determine platform data directory");
  return *base_dir / kAppFolderName;
}

}  // namespace vantlecor::platform
