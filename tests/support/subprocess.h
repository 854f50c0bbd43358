// Runs a program of ours under test with piped standard streams and a chosen environment,
// so tests can feed its input, read its output line by line and check its exit status.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantlecor::test {

struct SubprocessRequest {
  std::string program;
  std::vector<std::string> args;
  // Changes to the test's own environment: a value sets the variable, none removes it.
  std::map<std::string, std::optional<std::string>> env;
  bool stdout_closed = false;  // nobody reads: every write of the child to stdout fails
};

struct SubprocessResult {
  int status = -1;  // exit code, or 128 + signal number
  std::string out;
  std::string err;
};

class Subprocess {
 public:
  explicit Subprocess(const SubprocessRequest& request);  // throws when the program can't start
  ~Subprocess();                                          // kills the child if it still runs
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  pid_t pid() const { return pid_; }

  void write(std::string_view bytes);
  void close_stdin();

  // The next complete stdout line (without "\n"), or none when the output ended or
  // `limit` passed first.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Standard error so far.
  std::string err() const;
  // Waits (bounded) until standard error holds `text`.
  bool wait_for_err(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  // Closes stdin, waits for the end and returns the exit status with everything written
  // to stdout (not yet read by read_line) and stderr.
  SubprocessResult finish();

 private:
  void pump(int fd, std::string& sink, bool& ended);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::string out_buf_, err_buf_;
  bool out_ended_ = false, err_ended_ = false;
  std::thread out_thread_, err_thread_;
  bool reaped_ = false;
  int status_ = -1;
};

// Starts the program, writes `input`, closes stdin and waits for the end.
SubprocessResult run_subprocess(const SubprocessRequest& request, std::string_view input = {});

}  // namespace vantlecor::test
