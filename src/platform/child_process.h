// A child process started from an argument list (never through a shell), with its standard
// output and error piped back to us. The child is killed when the handle is dropped while it
// still runs, and a kill never reaches another process: the process id stays reserved until
// wait() has reaped the child.
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"

namespace vantlecor::platform {

struct SpawnRequest {
  std::filesystem::path program;  // run as given; looked up in PATH when `search_path`
  std::vector<std::string> args;  // the arguments after the program name
  bool search_path = false;
};

struct ChildOutput {
  std::string out;
  std::string err;
};

class ChildProcess {
 public:
  // Starts the program with stdin inherited and stdout/stderr on pipes.
  static base::Result<std::unique_ptr<ChildProcess>> spawn(const SpawnRequest& request);

  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads stdout and stderr to their ends, both at once so neither pipe can stall the child.
  base::Result<ChildOutput> read_all();
  // Waits for the child to end and reaps it. The exit code, or 128 + the signal number
  // when a signal ended it.
  base::Result<int> wait();
  // Forcibly ends the child if it has not been reaped yet; otherwise does nothing.
  void kill();

  pid_t pid() const { return pid_; }

 private:
  ChildProcess(pid_t pid, int out_fd, int err_fd) : pid_(pid), out_fd_(out_fd), err_fd_(err_fd) {}

  pid_t pid_;
  int out_fd_;
  int err_fd_;
  std::mutex mutex_;  // guards reaped_ against a concurrent kill()
  bool reaped_ = false;
  int exit_code_ = 0;
};

// The path of the running program's own executable.
base::Result<std::filesystem::path> current_exe();

}  // namespace vantlecor::platform
