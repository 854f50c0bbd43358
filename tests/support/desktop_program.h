// The desktop program run by a test on a display of the test's own: its folders in `root`, its
// files credential store, its development console on standard input (which also keeps it
// running: the console's end ends the program), its output gathered.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "support/subprocess.h"

namespace vantlecor::test {

class DesktopProgram {
 public:
  // `env`: what the test adds (the display, the bus, a cloud address).
  DesktopProgram(const std::filesystem::path& root, std::map<std::string, std::optional<std::string>> env);

  pid_t pid() const { return process_.pid(); }
  // One console request; answers its reply line ({"id":…,"ok":…} or {"id":…,"error":…}), or an
  // empty object when none came.
  nlohmann::json console(nlohmann::json request);
  // Everything the program wrote so far.
  std::string output();
  // Waits (bounded) for the program to end by itself; its exit status, or -1 when it still runs.
  int wait_exit(std::chrono::milliseconds limit);

 private:
  // Reads lines until the console's reply holding `tag`; none when no such line came.
  std::optional<std::string> read_reply(const std::string& tag);

  Subprocess process_;
  std::string transcript_;
  int requests_ = 0;
};

// True once the process has ended (reaped or not).
bool process_ended(pid_t pid);
// The processes whose parent is `pid`.
std::set<pid_t> child_processes(pid_t pid);

// The environment of the program's run in `root` (created here, private).
std::map<std::string, std::optional<std::string>> desktop_program_env(const std::filesystem::path& root);

}  // namespace vantlecor::test
