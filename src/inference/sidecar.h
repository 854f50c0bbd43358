// The local model server (llama-server) as a child of ours: started on a loopback port with an
// exact command line, tied to a kill-on-close job so it never outlives the program, watched on
// standard error, waited on until its health endpoint answers, and stopped again. Every
// blocking call here runs on the caller's thread.
#pragma once

#include <sys/types.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "inference/sidecar_error.h"
#include "inference/stderr_watch.h"
#include "platform/child_process.h"
#include "platform/efficiency.h"
#include "platform/job_object.h"

namespace vantlecor::net {
class HttpClient;
}

namespace vantlecor::inference {

// The start parameters of one server.
struct SidecarConfig {
  std::filesystem::path binary;  // the llama-server executable
  std::filesystem::path model;   // the GGUF model file
  std::optional<std::string> device;
  std::optional<std::uint32_t> threads;
  std::optional<std::uint32_t> threads_batch;
  std::optional<std::uint32_t> gpu_layers;
  std::optional<std::uint32_t> parallel;
  std::uint32_t ctx_size = 0;
  std::uint16_t port = 0;  // 0: a free loopback port is reserved at start

  bool operator==(const SidecarConfig&) const = default;
};

// The arguments the server is started with, after the program's name.
std::vector<std::string> sidecar_args(const SidecarConfig& config);

// Every interval and limit of the server's life.
struct SidecarTimings {
  std::chrono::milliseconds health_poll{500};          // between health requests while starting
  std::uint64_t health_wait_secs = 120;                // how long a start or restart waits for health
  std::chrono::milliseconds monitor_interval{10'000};  // between the monitor's health checks
  std::chrono::milliseconds request_timeout{5000};     // of each health request
  std::chrono::milliseconds reader_grace{2000};        // for a reader to take a dead server's last lines
};

using EfficiencyMode = platform::EfficiencyMode;

struct SidecarOptions {
  base::Clock* clock = nullptr;  // default: the real clock
  SidecarTimings timings;
  // Makes the job the server's processes go into; default: job_object_kill_on_close.
  std::function<base::Result<std::unique_ptr<platform::Job>>()> make_job;
  // Applied to a new server started on battery.
  EfficiencyMode efficiency_mode = platform::apply_efficiency_mode;
};

// One server process and the thread reading its standard error.
struct SidecarProcess {
  std::shared_ptr<platform::ChildProcess> process;
  std::unique_ptr<StderrReader> reader;
};

// One running server. Shared by its users and its health monitor; the last one to let go
// releases it, which ends a process still running and closes the job last of all.
class Sidecar {
 public:
  ~Sidecar();
  Sidecar(const Sidecar&) = delete;
  Sidecar& operator=(const Sidecar&) = delete;

  // The parameters it was started with, with the port actually in use (never 0).
  const SidecarConfig& config() const { return config_; }
  // "http://127.0.0.1:<port>/health".
  const std::string& health_url() const { return health_url_; }
  bool shutdown_requested() const { return shutdown_.stop_requested(); }
  // Raised by shutdown_sidecar; ends the monitor's waits.
  std::stop_token shutdown_token() const { return shutdown_.get_token(); }
  // Raised when the server reported a fused kernel disabled for lack of device support.
  bool fused_kernel_fault() const { return fused_kernel_fault_->load(std::memory_order_relaxed); }
  std::vector<std::string> stderr_tail() const { return stderr_tail_->snapshot(); }
  // The current process's id; none when no process is held.
  std::optional<pid_t> pid() const;
  const SidecarOptions& options() const { return options_; }
  base::Clock& clock() const;

  // One GET of the health endpoint: the status that answered, or none without an answer.
  std::optional<int> check_health() const;

 private:
  Sidecar(SidecarConfig config, std::unique_ptr<platform::Job> job, SidecarOptions options);

  friend std::expected<std::shared_ptr<Sidecar>, SidecarError> start_sidecar(SidecarConfig config,
                                                                             SidecarOptions options,
                                                                             std::stop_token stop);
  friend std::expected<void, SidecarError> wait_until_healthy(Sidecar& sidecar, std::uint64_t timeout_secs,
                                                              std::stop_token stop);
  friend void kill_sidecar(Sidecar& sidecar);
  friend base::Status shutdown_sidecar(Sidecar& sidecar);
  friend base::Status restart_sidecar_process(Sidecar& sidecar, std::stop_token stop);

  // Declared first so it is released last: closing the job ends every process still in it.
  std::unique_ptr<platform::Job> job_;
  SidecarOptions options_;
  SidecarConfig config_;
  std::string health_url_;
  std::stop_source shutdown_;
  std::shared_ptr<net::HttpClient> client_;
  std::shared_ptr<StderrRing> stderr_tail_ = std::make_shared<StderrRing>();
  std::shared_ptr<std::atomic<bool>> fused_kernel_fault_ = std::make_shared<std::atomic<bool>>(false);
  // Held only for an exit query, or through a kill and the wait for the process's end.
  mutable std::mutex child_mutex_;
  std::optional<SidecarProcess> child_;  // guarded by child_mutex_
};

// Starts a server and returns once it is healthy. `stop` gives up the health wait (the server
// is then killed and the wait reported as timed out after the time it took).
std::expected<std::shared_ptr<Sidecar>, SidecarError> start_sidecar(SidecarConfig config, SidecarOptions options = {},
                                                                    std::stop_token stop = {});

// Starts the server process with its standard-error reader over `stderr_tail` and
// `fused_kernel_fault`.
base::Result<SidecarProcess> spawn_llama_server(const SidecarConfig& config,
                                                const std::shared_ptr<StderrRing>& stderr_tail,
                                                const std::shared_ptr<std::atomic<bool>>& fused_kernel_fault);

// Polls the health endpoint until it answers 2xx, the process ends, something else answers
// twice, or `timeout_secs` pass.
std::expected<void, SidecarError> wait_until_healthy(Sidecar& sidecar, std::uint64_t timeout_secs,
                                                     std::stop_token stop = {});

// Ends the current process with its group, waits for it and leaves no process held.
void kill_sidecar(Sidecar& sidecar);

// Marks the server shut down (ending its monitor) and kills its process; always succeeds.
base::Status shutdown_sidecar(Sidecar& sidecar);

// The monitor's restart in place: kills the current process, starts a new one with the same
// arguments and ring, puts it in the same job and waits for its health.
// An error (with the health wait's user text) when it fails; a shutdown during the restart kills
// the new process at once.
base::Status restart_sidecar_process(Sidecar& sidecar, std::stop_token stop);

}  // namespace vantlecor::inference
