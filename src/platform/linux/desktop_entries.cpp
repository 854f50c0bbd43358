#include "platform/linux/desktop_entries.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>

#include "base/text.h"

namespace vantlecor::platform::linux_backend {

namespace fs = std::filesystem;

namespace {

// Splits an Exec value into words: blanks separate them; inside double quotes a backslash
// escapes `"`, `` ` ``, `$` and `\`. None for an unterminated quote.
std::optional<std::vector<std::string>> exec_words(std::string_view exec) {
  std::vector<std::string> words;
  std::string word;
  bool started = false;
  bool quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
        word += exec[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
    } else if (c == ' ' || c == '\t') {
      if (started) words.push_back(std::move(word));
      word.clear();
      started = false;
    } else if (c == '"') {
      quoted = started = true;
    } else {
      if (c == '\\' && i + 1 < exec.size()) ++i;
      word += exec[i];
      started = true;
    }
  }
  if (quoted) return std::nullopt;
  if (started) words.push_back(std::move(word));
  return words;
}

// A word with its field codes dropped ("%%" is a percent sign); none when nothing is left of
// a word that was only a field code.
std::optional<std::string> without_field_codes(const std::string& word) {
  std::string out;
  bool had_code = false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '%' && i + 1 < word.size()) {
      if (word[i + 1] == '%')
        out += '%';
      else
        had_code = true;
      ++i;
    } else {
      out += word[i];
    }
  }
  if (had_code && out.empty()) return std::nullopt;
  return out;
}

std::string file_name_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The index of the program `env` runs, after its options and assignments.
std::size_t after_env(const std::vector<std::string>& words, std::size_t i) {
  while (i < words.size()) {
    const std::string& w = words[i];
    if (w == "--") return i + 1;
    if (w == "-u" || w == "--unset" || w == "-C" || w == "--chdir") {
      i += 2;
    } else if (w.starts_with("-") || w.find('=') != std::string::npos) {
      ++i;
    } else {
      break;
    }
  }
  return i;
}

bool is_runnable_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

std::string environment_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : std::move(fallback);
}

// The desktop entries under one "applications" folder, by id (relative path, "/" as "-"),
// in path order.
std::vector<std::pair<std::string, fs::path>> entries_under(const fs::path& folder) {
  std::vector<std::pair<std::string, fs::path>> found;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.extension() != ".desktop") continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    std::string id = path.lexically_relative(folder).generic_string();
    std::ranges::replace(id, '/', '-');
    found.emplace_back(std::move(id), path);
  }
  std::ranges::sort(found, {}, &std::pair<std::string, fs::path>::second);
  return found;
}

}  // namespace

std::optional<ExecProgram> exec_program(std::string_view exec) {
  auto split = exec_words(exec);
  if (!split) return std::nullopt;
  std::vector<std::string> words;
  for (const std::string& w : *split) {
    if (auto kept = without_field_codes(w)) words.push_back(std::move(*kept));
  }
  std::size_t i = 0;
  if (!words.empty() && file_name_of(words[0]) == "env") i = after_env(words, 1);
  if (i >= words.size() || words[i].empty()) return std::nullopt;
  if (file_name_of(words[i]) == "flatpak") {
    constexpr std::string_view kCommand = "--command=";
    for (std::size_t j = i + 1; j < words.size(); ++j) {
      if (!words[j].starts_with(kCommand)) continue;
      std::string program = file_name_of(std::string_view(words[j]).substr(kCommand.size()));
      if (program.empty()) return std::nullopt;
      return ExecProgram{std::move(program), true};
    }
    return std::nullopt;  // the sandbox's default command is not named here
  }
  return ExecProgram{words[i], false};
}

std::optional<fs::path> resolve_program(std::string_view program, std::string_view path_list) {
  if (program.empty()) return std::nullopt;
  std::optional<fs::path> found;
  if (program.find('/') != std::string_view::npos) {
    if (program.front() == '/' && is_runnable_file(fs::path(program))) found = fs::path(program);
  } else {
    std::size_t start = 0;
    while (!found && start <= path_list.size()) {
      const std::size_t end = std::min(path_list.find(':', start), path_list.size());
      const std::string_view dir = path_list.substr(start, end - start);
      if (!dir.empty() && dir.front() == '/') {
        fs::path candidate = fs::path(dir) / program;
        if (is_runnable_file(candidate)) found = std::move(candidate);
      }
      start = end + 1;
    }
  }
  if (!found) return std::nullopt;
  std::error_code ec;
  fs::path real = fs::canonical(*found, ec);
  if (ec) return std::nullopt;
  return real;
}

DesktopEntrySource DesktopEntrySource::from_environment() {
  const std::string home = environment_or("HOME", "");
  std::vector<fs::path> dirs;
  // Relative paths in these variables are invalid and ignored.
  const std::string data_home = environment_or("XDG_DATA_HOME", home.empty() ? "" : home + "/.local/share");
  if (data_home.starts_with('/')) dirs.emplace_back(data_home);
  const std::string data_dirs = environment_or("XDG_DATA_DIRS", "/usr/local/share/:/usr/share/");
  std::size_t start = 0;
  while (start <= data_dirs.size()) {
    const std::size_t end = std::min(data_dirs.find(':', start), data_dirs.size());
    if (end > start && data_dirs[start] == '/') dirs.emplace_back(data_dirs.substr(start, end - start));
    start = end + 1;
  }
  return DesktopEntrySource(std::move(dirs), environment_or("PATH", "/usr/local/bin:/usr/bin:/bin"));
}

std::vector<InstalledApp> DesktopEntrySource::scan() const {
  std::vector<InstalledApp> apps;
  std::set<std::string> claimed;  // desktop-file ids already seen, shown or not
  for (const fs::path& dir : data_dirs_) {
    for (const auto& [id, file] : entries_under(dir / "applications")) {
      if (!claimed.insert(id).second) continue;
      auto entry = read_desktop_entry(file);
      if (!entry || entry->type != "Application" || entry->no_display || entry->hidden || !entry->exec) continue;
      if (entry->try_exec && !resolve_program(*entry->try_exec, path_list_)) continue;
      const std::string name(base::trim_unicode(entry->name.value_or("")));
      if (name.empty()) continue;
      auto program = exec_program(*entry->exec);
      if (!program) continue;
      std::string executable;
      if (program->in_sandbox) {
        executable = program->program;
      } else if (auto real = resolve_program(program->program, path_list_)) {
        executable = real->filename().string();
      } else {
        continue;
      }
      apps.push_back({name, std::move(executable)});
    }
  }
  return apps;
}

}  // namespace vantlecor::platform::linux_backend
