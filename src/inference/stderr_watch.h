// The local model server's standard error: a reader thread per server process logs every line
// (notable ones at info), keeps the last 32 in a ring shared by all the processes of one
// server, and raises a flag when the server reports a fused kernel disabled for lack of device
// support.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "platform/child_process.h"

namespace vantlecor::inference {

inline constexpr std::size_t kStderrTailLines = 32;

// The last lines a server wrote to standard error; any thread. `mutex_` guards `lines_` and is
// held only to append one line or to copy them all.
class StderrRing {
 public:
  void push(std::string line);
  std::vector<std::string> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

// The ring's lines, oldest first.
std::vector<std::string> stderr_tail_snapshot(const StderrRing& ring);

// Reads `pipe` line by line to its end (or a read error), handling each line: a line that is
// not valid UTF-8 is kept with U+FFFD for each bad sequence, and reading goes on. When
// `cancel_fd` becomes readable, reading stops at once.
void watch_sidecar_stderr(platform::OwnedFd pipe, const std::shared_ptr<StderrRing>& ring,
                          const std::shared_ptr<std::atomic<bool>>& fused_kernel_fault, int cancel_fd = -1);

// The reader thread of one server process, owned by that process's record. Closed (joined)
// once the pipe has ended; a pipe that some escaped process still holds open after the group
// was killed is abandoned after a short grace, so closing never hangs.
class StderrReader {
 public:
  // Starts the thread; fails when the system refuses it one.
  static base::Result<std::unique_ptr<StderrReader>> start(platform::OwnedFd pipe, std::shared_ptr<StderrRing> ring,
                                                           std::shared_ptr<std::atomic<bool>> fused_kernel_fault);
  ~StderrReader();
  StderrReader(const StderrReader&) = delete;
  StderrReader& operator=(const StderrReader&) = delete;

  // Waits (at most `grace`) for the pipe's end, then stops the thread and joins it. Every
  // line written before the pipe ended is in the ring afterwards.
  void close(std::chrono::milliseconds grace);

 private:
  StderrReader() = default;

  platform::OwnedFd cancel_;  // an eventfd; written to cut the reading short
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  bool ended_ = false;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace vantlecor::inference
