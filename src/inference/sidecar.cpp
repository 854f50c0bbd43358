#include "inference/sidecar.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "base/fs.h"
#include "base/log.h"
#include "base/text.h"
#include "inference/log_target.h"
#include "net/http_client.h"
#include "platform/power.h"

namespace vantlecor::inference {
namespace {

bool metadata_readable(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Binds a listener to 127.0.0.1:0, reads the port the system gave it and closes it again.
base::Result<std::uint16_t> reserve_loopback_port() {
  platform::OwnedFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return base::fail(base::os_error(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return base::fail(base::os_error(errno));
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return base::fail(base::os_error(errno));
  }
  return ntohs(address.sin_port);
}

// Ends a process that never became the sidecar's current one: its group is killed, the
// leader reaped and its reader joined.
void end_process(SidecarProcess& process, std::chrono::milliseconds grace) {
  (void)process.process->kill_group();  // a group already gone is fine
  (void)process.process->wait();        // reaps; the status does not matter
  process.reader->close(grace);
}

SidecarError with_tail(SidecarErrorKind kind, std::vector<std::string> lines) {
  SidecarError error;
  error.kind = kind;
  error.stderr_lines = std::move(lines);
  return error;
}

// The failure of a start whose process ended by itself, from its last standard-error lines.
SidecarError ended_error(const platform::ExitStatus& status, std::vector<std::string> lines) {
  std::string joined;
  for (const auto& line : lines) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  const auto kind = classify_sidecar_exit(base::to_lower(joined));
  if (!kind) {
    if (!status.code) {
      log::warn(kSidecarTarget, "llama-server ended by a signal during startup",
                {log::display("signal", status.signal)});
    }
    SidecarError error = with_tail(SidecarErrorKind::EarlyExit, std::move(lines));
    error.exit_status = status.code;
    return error;
  }
  SidecarError error = with_tail(*kind, std::move(lines));
  if (*kind == SidecarErrorKind::ModelFileBad) {
    error.detail = error.stderr_lines.empty() ? std::string("unknown") : error.stderr_lines.back();
  }
  return error;
}

}  // namespace

std::vector<std::string> sidecar_args(const SidecarConfig& config) {
  std::vector<std::string> args = {"--model",    config.model.string(),           "--port", std::to_string(config.port),
                                   "--ctx-size", std::to_string(config.ctx_size), "--host", "127.0.0.1"};
  auto add = [&](const char* flag, const std::optional<std::uint32_t>& value) {
    if (!value) return;
    args.emplace_back(flag);
    args.push_back(std::to_string(*value));
  };
  add("--threads", config.threads);
  add("--threads-batch", config.threads_batch);
  add("--n-gpu-layers", config.gpu_layers);
  add("--parallel", config.parallel);
  if (config.device) {
    args.emplace_back("--device");
    args.push_back(*config.device);
  }
  return args;
}

Sidecar::Sidecar(SidecarConfig config, std::unique_ptr<platform::Job> job, SidecarOptions options)
    : job_(std::move(job)),
      options_(std::move(options)),
      config_(std::move(config)),
      health_url_("http://127.0.0.1:" + std::to_string(config_.port) + "/health") {}

Sidecar::~Sidecar() {
  std::lock_guard lock(child_mutex_);
  if (child_) {
    const pid_t pid = child_->process->pid();
    end_process(*child_, options_.timings.reader_grace);
    log::debug(kSidecarTarget, "Drop safety net: killed orphan llama-server", {log::display("pid", pid)});
    child_.reset();
  }
  // The remaining members go in reverse order, the job last: closing it ends its processes.
}

base::Clock& Sidecar::clock() const { return options_.clock != nullptr ? *options_.clock : base::real_clock(); }

std::optional<pid_t> Sidecar::pid() const {
  std::lock_guard lock(child_mutex_);
  if (!child_) return std::nullopt;
  return child_->process->pid();
}

std::optional<int> Sidecar::check_health() const {
  net::HttpRequest request;
  request.url = health_url_;
  auto response = client_->send(std::move(request));
  if (!response) return std::nullopt;
  return response->status;
}

base::Result<SidecarProcess> spawn_llama_server(const SidecarConfig& config,
                                                const std::shared_ptr<StderrRing>& stderr_tail,
                                                const std::shared_ptr<std::atomic<bool>>& fused_kernel_fault) {
  platform::SpawnRequest request;
  request.program = config.binary;
  request.args = sidecar_args(config);
  request.stdout_to_null = true;
  request.new_process_group = true;
  request.die_with_program = true;
  auto spawned = platform::ChildProcess::spawn(request);
  if (!spawned) return base::fail(base::Error::wrap("failed to spawn llama-server process", spawned.error()));
  std::shared_ptr<platform::ChildProcess> process = std::move(*spawned);
  log::info(kSidecarTarget, "spawned llama-server process",
            {log::display("pid", process->pid()), log::text("binary", config.binary.string())});

  auto reader = StderrReader::start(process->take_stderr(), stderr_tail, fused_kernel_fault);
  if (!reader) {
    (void)process->kill_group();
    (void)process->wait();
    return base::fail(base::Error::wrap("failed to start the llama-server standard-error reader", reader.error()));
  }
  return SidecarProcess{std::move(process), std::move(*reader)};
}

std::expected<std::shared_ptr<Sidecar>, SidecarError> start_sidecar(SidecarConfig config, SidecarOptions options,
                                                                    std::stop_token stop) {
  if (!metadata_readable(config.binary)) {
    return std::unexpected(
        SidecarError::spawn(base::Error("llama-server binary not found at: " + config.binary.string())));
  }
  if (!metadata_readable(config.model)) {
    return std::unexpected(SidecarError::spawn(base::Error("model file not found at: " + config.model.string())));
  }
  if (config.port == 0) {
    auto port = reserve_loopback_port();
    if (!port) return std::unexpected(port_reserve_error(port.error()));
    config.port = *port;
  }

  auto job = options.make_job ? options.make_job() : platform::job_object_kill_on_close();
  if (!job) {
    return std::unexpected(SidecarError::spawn(base::Error::wrap("create job object for llama-server", job.error())));
  }
  std::shared_ptr<Sidecar> sidecar(new Sidecar(std::move(config), std::move(*job), std::move(options)));
  const SidecarTimings& timings = sidecar->options_.timings;

  auto spawned = spawn_llama_server(sidecar->config_, sidecar->stderr_tail_, sidecar->fused_kernel_fault_);
  if (!spawned) return std::unexpected(SidecarError::spawn(spawned.error()));
  if (auto assigned = sidecar->job_->assign(spawned->process); !assigned) {
    // Outside the job nothing would end it with the program: it goes now.
    end_process(*spawned, timings.reader_grace);
    return std::unexpected(
        SidecarError::spawn(base::Error::wrap("assign llama-server to job object", assigned.error())));
  }
  if (platform::is_on_battery())
    platform::throttle_sidecar_on_battery(spawned->process->pid(), sidecar->options_.efficiency_mode);
  {
    std::lock_guard lock(sidecar->child_mutex_);
    sidecar->child_ = std::move(*spawned);
  }

  net::HttpClientOptions client_options;
  client_options.connect_timeout = timings.request_timeout;
  client_options.total_timeout = timings.request_timeout;
  auto client = net::HttpClient::create(std::move(client_options));
  if (!client) return std::unexpected(health_client_error(client.error()));
  sidecar->client_ = std::move(*client);

  if (auto healthy = wait_until_healthy(*sidecar, timings.health_wait_secs, std::move(stop)); !healthy) {
    return std::unexpected(std::move(healthy).error());
  }
  log::info(kSidecarTarget, "llama-server sidecar started and healthy",
            {log::display("port", sidecar->config_.port), log::text("model", sidecar->config_.model.string())});
  return sidecar;
}

std::expected<void, SidecarError> wait_until_healthy(Sidecar& sidecar, std::uint64_t timeout_secs,
                                                     std::stop_token stop) {
  base::Clock& clock = sidecar.clock();
  const SidecarTimings& timings = sidecar.options_.timings;
  const base::SteadyTime start = clock.steady_now();
  const base::SteadyTime deadline = start + std::chrono::seconds(timeout_secs);
  int unexpected_answers = 0;
  for (;;) {
    std::optional<SidecarProcess> ended;
    platform::ExitStatus status;
    {
      std::lock_guard lock(sidecar.child_mutex_);
      if (sidecar.child_) {
        auto exited = sidecar.child_->process->try_wait();
        if (!exited) {
          log::warn(kSidecarTarget, "try_wait failed during health poll", {log::text("error", exited.error().chain())});
        } else if (exited->has_value()) {
          status = **exited;
          ended = std::move(sidecar.child_);
          sidecar.child_.reset();
        }
      }
    }
    if (ended) {
      // The group is gone with the leader, so the pipe ends: every last line reaches the ring.
      ended->reader->close(timings.reader_grace);
      return std::unexpected(ended_error(status, sidecar.stderr_tail_->snapshot()));
    }

    const bool stopped = stop.stop_requested();
    if (stopped || clock.steady_now() >= deadline) {
      kill_sidecar(sidecar);
      SidecarError error = with_tail(SidecarErrorKind::Timeout, sidecar.stderr_tail_->snapshot());
      error.secs = stopped ? static_cast<std::uint64_t>(
                                 std::chrono::duration_cast<std::chrono::seconds>(clock.steady_now() - start).count())
                           : timeout_secs;
      return std::unexpected(std::move(error));
    }

    if (auto answer = sidecar.check_health()) {
      if (*answer >= 200 && *answer <= 299) return {};
      if (*answer == 503) {
        unexpected_answers = 0;
      } else if (++unexpected_answers >= 2) {
        kill_sidecar(sidecar);
        SidecarError error = with_tail(SidecarErrorKind::PortHijacked, sidecar.stderr_tail_->snapshot());
        error.port = sidecar.config_.port;
        error.status = static_cast<std::uint16_t>(*answer);
        return std::unexpected(std::move(error));
      }
    }
    clock.sleep_for(timings.health_poll, stop);
  }
}

void kill_sidecar(Sidecar& sidecar) {
  std::lock_guard lock(sidecar.child_mutex_);
  if (!sidecar.child_) return;
  const pid_t pid = sidecar.child_->process->pid();
  if (auto killed = sidecar.child_->process->kill_group(); !killed) {
    log::debug(kSidecarTarget, "kill returned error (process may have already exited)",
               {log::display("pid", pid), log::text("error", killed.error().chain())});
  } else {
    (void)sidecar.child_->process->wait();  // the exit status of a killed server is of no use
    log::debug(kSidecarTarget, "killed llama-server process", {log::display("pid", pid)});
  }
  sidecar.child_->reader->close(sidecar.options_.timings.reader_grace);
  sidecar.child_.reset();
}

base::Status shutdown_sidecar(Sidecar& sidecar) {
  sidecar.shutdown_.request_stop();
  log::info(kSidecarTarget, "shutting down llama-server sidecar");
  kill_sidecar(sidecar);
  log::info(kSidecarTarget, "llama-server sidecar shut down cleanly");
  return {};
}

base::Status restart_sidecar_process(Sidecar& sidecar, std::stop_token stop) {
  kill_sidecar(sidecar);
  auto spawned = VTRY(spawn_llama_server(sidecar.config_, sidecar.stderr_tail_, sidecar.fused_kernel_fault_));
  if (auto assigned = sidecar.job_->assign(spawned.process); !assigned) {
    end_process(spawned, sidecar.options_.timings.reader_grace);
    return base::fail(base::Error::wrap("assign restarted llama-server to job object", assigned.error()));
  }
  {
    std::lock_guard lock(sidecar.child_mutex_);
    sidecar.child_ = std::move(spawned);
  }
  // A shutdown that came while the new process was being made found nothing to kill.
  if (sidecar.shutdown_requested()) {
    kill_sidecar(sidecar);
    return base::fail("llama-server sidecar shut down during restart");
  }
  if (auto healthy = wait_until_healthy(sidecar, sidecar.options_.timings.health_wait_secs, std::move(stop));
      !healthy) {
    return base::fail(healthy.error().user_text());
  }
  return {};
}

}  // namespace vantlecor::inference
