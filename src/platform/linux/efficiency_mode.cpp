#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/log.h"
#include "platform/efficiency.h"

namespace vantlecor::platform {

namespace {

constexpr std::string_view kEfficiencyTarget = "vantlecor_desktop_lib::hardware::efficiency";
constexpr int kIdleNice = 19;

// The threads of `pid`: scheduling class and nice value are kept per thread on Linux, so each
// one is asked. A process whose thread list cannot be read is asked by its own id, so the
// failure comes from the request itself.
std::vector<pid_t> process_threads(pid_t pid) {
  std::vector<pid_t> threads;
  std::error_code ec;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (std::filesystem::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    pid_t tid = 0;
    auto [rest, parsed] = std::from_chars(name.data(), name.data() + name.size(), tid);
    if (parsed == std::errc() && rest == name.data() + name.size()) threads.push_back(tid);
  }
  if (ec || threads.empty()) return {pid};
  return threads;
}

void warn_request_failed(std::string_view message, std::string_view label, bool on, int err) {
  log::warn(kEfficiencyTarget, message,
            {log::text("proc", std::string(label)), log::display("on", on),
             log::text("error", std::error_code(err, std::generic_category()).message())});
}

}  // namespace

void apply_efficiency_mode(pid_t pid, bool on, std::string_view label) {
  if (pid == 0 || pid == ::getpid()) {
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
      log::info(kEfficiencyTarget, "efficiency mode: not applied to the program itself on this system",
                {log::text("proc", std::string(label)), log::display("on", on)});
    }
    return;
  }
  const std::vector<pid_t> threads = process_threads(pid);
  const sched_param param{};  // the priority of SCHED_IDLE and SCHED_OTHER is 0
  int sched_error = 0;
  for (pid_t tid : threads) {
    if (::sched_setscheduler(tid, on ? SCHED_IDLE : SCHED_OTHER, &param) != 0 && sched_error == 0) sched_error = errno;
  }
  if (sched_error != 0) warn_request_failed("efficiency mode: idle-scheduling request failed", label, on, sched_error);

  int nice_error = 0;
  for (pid_t tid : threads) {
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), on ? kIdleNice : 0) != 0 && nice_error == 0) {
      nice_error = errno;
    }
  }
  if (nice_error != 0) warn_request_failed("efficiency mode: priority-class request failed", label, on, nice_error);
}

void throttle_sidecar_on_battery(pid_t pid, const EfficiencyMode& mode) {
  if (!mode) return;
  mode(pid, true, "sidecar");
  log::info(kEfficiencyTarget, "efficiency mode: throttled inference sidecar (on battery)", {log::display("pid", pid)});
}

}  // namespace vantlecor::platform
