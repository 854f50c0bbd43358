// A child process started from an argument list (never through a shell), with its standard
// output and error piped back to us. The child is killed when the handle is dropped while it
// still runs, and a kill never reaches another process: the process id stays reserved until
// the child has been reaped.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantlecor::platform {

// An owned file descriptor, closed when dropped.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() { reset(); }
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

struct SpawnRequest {
  std::filesystem::path program;  // run as given; looked up in PATH when `search_path`
  std::vector<std::string> args;  // the arguments after the program name
  bool search_path = false;
  // Standard output goes to /dev/null instead of a pipe.
  bool stdout_to_null = false;
  // Standard input on a pipe that write_stdin feeds (else inherited).
  bool stdin_pipe = false;
  // Standard error inherited from this program (else on a pipe).
  bool inherit_stderr = false;
  // The child leads a process group of its own, which kill_group() ends whole. When such a
  // child is reaped, whatever is left of its group is killed first, so the group's id is never
  // signalled after it could have been reused.
  bool new_process_group = false;
  // The child is killed (SIGKILL) as soon as this program ends, however it ends. Such children
  // are forked by one process-wide spawner thread that lives as long as the program (the death
  // signal follows the thread that forked), and inherit only their three standard streams.
  bool die_with_program = false;
};

struct ChildOutput {
  std::string out;
  std::string err;
  // Bytes the child wrote past the kept limits, read and dropped.
  std::uint64_t out_dropped = 0;
  std::uint64_t err_dropped = 0;
};

// How much of each stream read_all keeps; the rest is read and dropped so the child never stalls.
struct OutputLimits {
  std::size_t out = SIZE_MAX;
  std::size_t err = SIZE_MAX;
};

// How a reaped child ended: its exit code, or the signal that ended it.
struct ExitStatus {
  std::optional<int> code;  // none when a signal ended the process
  int signal = 0;           // the terminating signal when `code` is none

  // The exit code, or 128 + the signal number.
  int shell_code() const { return code ? *code : 128 + signal; }
  bool operator==(const ExitStatus&) const = default;
};

class ChildProcess {
 public:
  // Starts the program with stdin inherited (or on a pipe), stdout (unless sent to /dev/null)
  // and stderr (unless inherited) on pipes.
  static base::Result<std::unique_ptr<ChildProcess>> spawn(const SpawnRequest& request);

  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads stdout and stderr to their ends, both at once so neither pipe can stall the child.
  base::Result<ChildOutput> read_all(OutputLimits limits = {});
  // Hands the read end of the standard-error pipe to the caller (empty after the first call).
  OwnedFd take_stderr();

  // Line-wise talk with a child started with `stdin_pipe`, from one thread at a time (the
  // owner's). Writes all of `bytes`; fails when the child has closed its input (EPIPE, never
  // a signal) or after terminate() (ECANCELED).
  base::Status write_stdin(std::string_view bytes);
  // Closes our end of the child's standard input (its reads then see the end).
  void close_stdin();
  // Reads standard output up to and including the next line feed, through a buffer that keeps
  // what was read ahead for the next call. At the end of the output: the bytes left without a
  // line feed, empty when none. Fails after terminate() (ECANCELED) and when more than
  // `max_bytes` come without a line feed.
  base::Result<std::string> read_stdout_line(std::size_t max_bytes);

  // Kills the child and makes a write_stdin or read_stdout_line that waits on another thread,
  // and every later one, fail at once. Any thread.
  void terminate();
  // Without blocking or reaping: how the child ended, or none while it still runs. Any thread;
  // the id stays reserved until a wait or try_wait reaps it.
  base::Result<std::optional<ExitStatus>> peek_exit();

  // Waits for the child to end and reaps it. The exit code, or 128 + the signal number
  // when a signal ended it.
  base::Result<int> wait();
  // Without blocking: how the child ended (reaping it), or none while it still runs. After
  // the child has been reaped, its status again.
  base::Result<std::optional<ExitStatus>> try_wait();
  // Forcibly ends the child if it has not been reaped yet; otherwise does nothing.
  void kill();
  // SIGKILL to the child's whole group (the child itself when it leads none), if the child
  // has not been reaped yet. A group that has already ended counts as success.
  base::Status kill_group();

  pid_t pid() const { return pid_; }
  bool leads_group() const { return leads_group_; }

 private:
  ChildProcess(pid_t pid, int out_fd, int err_fd, bool leads_group)
      : pid_(pid), out_fd_(out_fd), err_fd_(err_fd), leads_group_(leads_group) {}
  // Reaps the child that has ended (or blocks until it does); caller holds mutex_.
  base::Status reap_locked(int options, bool& reaped);

  pid_t pid_;
  int in_fd_ = -1;  // write end of the child's stdin; owner thread
  int out_fd_;
  int err_fd_;
  int wake_fd_ = -1;         // eventfd raised by terminate(); any thread
  std::string line_buffer_;  // stdout read ahead of the last line; owner thread
  bool leads_group_;
  std::mutex mutex_;  // guards reaped_ and status_ against a concurrent kill or wait
  bool reaped_ = false;
  ExitStatus status_;
};

// The path of the running program's own executable.
base::Result<std::filesystem::path> current_exe();

}  // namespace vantlecor::platform
