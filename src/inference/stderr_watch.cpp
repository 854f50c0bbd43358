#include "inference/stderr_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "base/fs.h"
#include "base/log.h"
#include "base/text.h"
#include "inference/log_target.h"

namespace vantlecor::inference {
namespace {

constexpr std::size_t kStderrReadBuffer = 8192;

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

void handle_stderr_line(std::string_view raw, StderrRing& ring, std::atomic<bool>& fused_kernel_fault) {
  // A line that is not valid UTF-8 is kept readable; dropping the rest of the stream instead
  // would leave the server blocked on a full pipe.
  const bool ascii = is_ascii(raw);
  std::string line = ascii || base::is_valid_utf8(raw) ? std::string(raw) : base::utf8_lossy(raw);
  const std::string lowered = ascii ? base::ascii_lower(line) : base::to_lower(line);

  if (has(lowered, "gated delta net") && has(lowered, "sched_reserve") &&
      (has(lowered, "not supported") || has(lowered, "missing support"))) {
    fused_kernel_fault.store(true, std::memory_order_relaxed);
  }
  const bool notable = has(lowered, "error") || has(lowered, "warn") || has(lowered, "failed") ||
                       has(lowered, "sched_reserve") || has(lowered, "system_info");
  if (notable) {
    log::info(kSidecarTarget, "llama-server", {log::text("llama", line)});
  } else {
    log::debug(kSidecarTarget, "llama-server", {log::text("llama", line)});
  }
  ring.push(std::move(line));
}

// Handles one line without its "\n" and a "\r" right before it.
void handle_terminated_line(std::string_view line, StderrRing& ring, std::atomic<bool>& fused_kernel_fault) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  handle_stderr_line(line, ring, fused_kernel_fault);
}

}  // namespace

void StderrRing::push(std::string line) {
  std::lock_guard lock(mutex_);
  while (lines_.size() >= kStderrTailLines) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::vector<std::string> StderrRing::snapshot() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

std::vector<std::string> stderr_tail_snapshot(const StderrRing& ring) { return ring.snapshot(); }

void watch_sidecar_stderr(platform::OwnedFd pipe, const std::shared_ptr<StderrRing>& ring,
                          const std::shared_ptr<std::atomic<bool>>& fused_kernel_fault, int cancel_fd) {
  char buffer[kStderrReadBuffer];
  std::string partial;  // the start of a line that did not end in the last read
  for (;;) {
    if (cancel_fd >= 0) {
      pollfd fds[2] = {{pipe.get(), POLLIN, 0}, {cancel_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents != 0) return;
    }
    ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = chunk.find('\n')) != std::string_view::npos; chunk.remove_prefix(end + 1)) {
      if (partial.empty()) {
        handle_terminated_line(chunk.substr(0, end), *ring, *fused_kernel_fault);
      } else {
        partial.append(chunk.substr(0, end));
        handle_terminated_line(partial, *ring, *fused_kernel_fault);
        partial.clear();
      }
    }
    partial.append(chunk);
  }
  if (!partial.empty()) handle_terminated_line(partial, *ring, *fused_kernel_fault);
}

base::Result<std::unique_ptr<StderrReader>> StderrReader::start(platform::OwnedFd pipe,
                                                                std::shared_ptr<StderrRing> ring,
                                                                std::shared_ptr<std::atomic<bool>> fused_kernel_fault) {
  std::unique_ptr<StderrReader> reader(new StderrReader());
  reader->cancel_ = platform::OwnedFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!reader->cancel_.valid()) return base::fail(base::os_error(errno));
  StderrReader* self = reader.get();
  try {
    reader->thread_ = std::thread(
        [self, pipe = std::move(pipe), ring = std::move(ring), flag = std::move(fused_kernel_fault)]() mutable {
          watch_sidecar_stderr(std::move(pipe), ring, flag, self->cancel_.get());
          {
            std::lock_guard lock(self->mutex_);
            self->ended_ = true;
          }
          self->ended_cv_.notify_all();
        });
  } catch (const std::system_error& e) {
    return base::fail(base::os_error(e.code().value()));
  }
  return reader;
}

StderrReader::~StderrReader() { close(std::chrono::milliseconds(0)); }

void StderrReader::close(std::chrono::milliseconds grace) {
  if (!thread_.joinable()) return;
  {
    // A bound on real time: only a process that escaped its group can keep the pipe open.
    std::unique_lock lock(mutex_);
    ended_cv_.wait_for(lock, grace, [&] { return ended_; });
  }
  const std::uint64_t one = 1;
  ssize_t written = ::write(cancel_.get(), &one, sizeof one);
  (void)written;  // an eventfd write of 1 cannot fail short of overflow
  thread_.join();
}

}  // namespace vantlecor::inference
