#include "platform/linux/xdg_folder_opener.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "base/text.h"
#include "base/thread_pool.h"
#include "platform/child_process.h"

namespace vantlecor::platform::linux_backend {

base::Status XdgFolderOpener::open_folder(const std::filesystem::path& dir) { return xdg_open(dir.string()); }

base::Status xdg_open(const std::string& target) { return open_with("xdg-open", target); }

namespace {

// The child is reaped in the background, not killed: the handler may keep running.
void reap_in_background(std::unique_ptr<ChildProcess> child) {
  std::shared_ptr<ChildProcess> running(std::move(child));
  base::blocking_pool().post([running] {
    (void)running->read_all();
    (void)running->wait();
  });
}

// The first line of what is waiting in `fd` now, without waiting for more: a browser the opener
// started may hold the pipe open long after the opener ended.
std::string first_line_ready(OwnedFd fd) {
  if (!fd.valid()) return {};
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
  char buffer[1024];
  const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
  if (n <= 0) return {};
  std::string text(buffer, static_cast<std::size_t>(n));
  text = text.substr(0, text.find('\n'));
  return std::string(base::trim_unicode(base::utf8_lossy(text)));
}

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (const char* value = std::getenv(name); value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

}  // namespace

base::Status open_with(const std::string& program, const std::string& target) {
  // The target is one argument of its own: no shell sees it.
  auto child = ChildProcess::spawn(SpawnRequest{program, {target}, true});
  if (!child) return base::fail(child.error());
  reap_in_background(std::move(*child));
  return {};
}

base::Status open_checked(const std::string& program, const std::string& target, bool needs_display,
                          std::chrono::milliseconds wait) {
  if (needs_display && !has_display()) {
    return base::fail("there is no display to show a browser on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
  }
  auto child = ChildProcess::spawn(SpawnRequest{program, {target}, true});
  if (!child) return base::fail(fmt::format("{} could not be started: {}", program, child.error().chain()));
  // Polled, never waited for on the pool: the caller may itself be a worker of it.
  const auto end = std::chrono::steady_clock::now() + wait;
  std::optional<ExitStatus> ended;
  while (!ended && std::chrono::steady_clock::now() < end) {
    auto peeked = (*child)->peek_exit();
    if (!peeked) break;
    ended = *peeked;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended || ended->shell_code() == 0) {
    reap_in_background(std::move(*child));
    return {};
  }
  const std::string said = first_line_ready((*child)->take_stderr());
  reap_in_background(std::move(*child));
  return base::fail(said.empty() ? fmt::format("{} ended with status {}", program, ended->shell_code())
                                 : fmt::format("{} ended with status {}: {}", program, ended->shell_code(), said));
}

}  // namespace vantlecor::platform::linux_backend
