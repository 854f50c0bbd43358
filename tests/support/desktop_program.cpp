#include "support/desktop_program.h"

#include <fstream>
#include <sstream>
#include <thread>

#include "support/build_paths.h"

namespace vantlecor::test {

namespace {

// The fields of /proc/<pid>/stat after the command's name: state, parent, ...; empty when gone.
std::string stat_fields(pid_t pid) {
  std::ifstream stat(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
  std::string line;
  if (!std::getline(stat, line)) return {};
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 > line.size() ? std::string() : line.substr(close + 2);
}

}  // namespace

bool process_ended(pid_t pid) {
  const std::string fields = stat_fields(pid);
  return fields.empty() || fields[0] == 'Z';  // ended, reaped or not
}

std::set<pid_t> child_processes(pid_t pid) {
  std::set<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::istringstream fields(stat_fields(static_cast<pid_t>(std::stoi(name))));
    char state = 0;
    pid_t parent = 0;
    if (fields >> state >> parent && parent == pid) out.insert(static_cast<pid_t>(std::stoi(name)));
  }
  return out;
}

std::map<std::string, std::optional<std::string>> desktop_program_env(const std::filesystem::path& root) {
  std::filesystem::create_directories(root / "run");
  std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
  return {{"HOME", root.string()},
          {"XDG_RUNTIME_DIR", (root / "run").string()},
          {"XDG_DATA_HOME", (root / "data").string()},
          {"XDG_CONFIG_HOME", (root / "config").string()},
          {"VANTLECOR_DEV_COMMANDS", "1"},
          {"VANTLECOR_CREDENTIAL_STORE", "file"},
          {"VANTLECOR_LOG", "info"},
          {"NO_COLOR", "1"},
          {"VANTLECOR_HEADLESS", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"VANTLECOR_API_BASE_URL", std::nullopt}};
}

DesktopProgram::DesktopProgram(const std::filesystem::path& root,
                               std::map<std::string, std::optional<std::string>> env)
    : process_([&] {
        auto all = desktop_program_env(root);
        for (auto& [name, value] : env) all[name] = std::move(value);
        return SubprocessRequest{desktop_exe(), {}, std::move(all)};
      }()) {}

std::optional<std::string> DesktopProgram::read_reply(const std::string& tag) {
  while (auto line = process_.read_line(std::chrono::seconds(20))) {
    transcript_ += *line + "\n";
    if (line->starts_with("{") && line->find(tag) != std::string::npos) return line;
  }
  return std::nullopt;
}

nlohmann::json DesktopProgram::console(nlohmann::json request) {
  const std::string id = "desktop-" + std::to_string(++requests_);
  request["id"] = id;
  process_.write(request.dump() + "\n");
  // The reply's keys are written sorted: "error" comes before "id", "ok" after it.
  const auto reply = read_reply("\"id\":\"" + id + "\"");
  if (!reply) return nlohmann::json::object();
  return nlohmann::json::parse(*reply, nullptr, false);
}

std::string DesktopProgram::output() {
  while (auto line = process_.read_line(std::chrono::milliseconds(1))) transcript_ += *line + "\n";
  return transcript_ + process_.err();
}

int DesktopProgram::wait_exit(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!process_ended(process_.pid())) {
    if (std::chrono::steady_clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  SubprocessResult result = process_.finish();
  transcript_ += result.out;
  return result.status;
}

}  // namespace vantlecor::test
