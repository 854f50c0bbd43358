#include "inference/lazy.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/siphash.h"
#include "base/text.h"
#include "config/endpoint_address.h"
#include "hardware/profile.h"
#include "inference/health_monitor.h"
#include "inference/openai_compat.h"
#include "inference/perf_cache.h"

namespace vantlecor::inference {

namespace {

// Counts one request on the slot's backend from the call until its answer or stream ends.
class RequestScope {
 public:
  explicit RequestScope(std::shared_ptr<LazyBackend::Activity> activity) : activity_(std::move(activity)) {
    activity_->in_flight.fetch_add(1);
  }
  RequestScope(RequestScope&& other) noexcept : activity_(std::move(other.activity_)) {}
  RequestScope& operator=(RequestScope&&) = delete;
  ~RequestScope() { end(); }
  void end() {
    if (!activity_) return;
    activity_->touch();
    activity_->in_flight.fetch_sub(1);
    activity_->wakeup.notify();
    activity_.reset();
  }

 private:
  std::shared_ptr<LazyBackend::Activity> activity_;
};

// A stream whose request ends with its last item, its error, or its drop.
class TrackedStream final : public TokenStream {
 public:
  TrackedStream(std::unique_ptr<TokenStream> inner, RequestScope scope)
      : inner_(std::move(inner)), scope_(std::move(scope)) {}
  base::Result<std::optional<StreamToken>> next(std::stop_token stop) override {
    auto item = inner_->next(std::move(stop));
    if (!item || !*item || (*item)->done) scope_.end();
    return item;
  }

 private:
  std::unique_ptr<TokenStream> inner_;
  RequestScope scope_;
};

base::Result<std::unique_ptr<TokenStream>> tracked(base::Result<std::unique_ptr<TokenStream>> stream,
                                                   RequestScope scope) {
  if (!stream) return stream;
  return std::unique_ptr<TokenStream>(std::make_unique<TrackedStream>(std::move(*stream), std::move(scope)));
}

// The backend as the slot hands it out: every operation counts as a request in flight, so the
// idle stop never cuts one.
class TrackedBackend final : public InferenceBackend {
 public:
  TrackedBackend(std::shared_ptr<InferenceBackend> inner, std::shared_ptr<LazyBackend::Activity> activity)
      : inner_(std::move(inner)), activity_(std::move(activity)) {}

  base::Result<std::unique_ptr<TokenStream>> stream_prompt(std::string prompt, GenerationOptions options,
                                                           std::stop_token stop) override {
    RequestScope scope(activity_);
    return tracked(inner_->stream_prompt(std::move(prompt), std::move(options), std::move(stop)), std::move(scope));
  }
  base::Result<std::unique_ptr<TokenStream>> stream_chat(const std::vector<ChatMessage>& messages,
                                                         const std::optional<std::string>& system,
                                                         GenerationOptions options, std::stop_token stop) override {
    RequestScope scope(activity_);
    return tracked(inner_->stream_chat(messages, system, std::move(options), std::move(stop)), std::move(scope));
  }
  base::Result<std::string> complete_constrained(std::string prompt, std::string grammar, GenerationOptions options,
                                                 std::stop_token stop) override {
    RequestScope scope(activity_);
    return inner_->complete_constrained(std::move(prompt), std::move(grammar), std::move(options), std::move(stop));
  }
  base::Result<std::string> chat_constrained(const std::vector<ChatMessage>& messages,
                                             const std::optional<std::string>& system, std::string grammar,
                                             GenerationOptions options, std::stop_token stop) override {
    RequestScope scope(activity_);
    return inner_->chat_constrained(messages, system, std::move(grammar), std::move(options), std::move(stop));
  }
  const ModelProfile& profile() const override { return inner_->profile(); }
  std::uint32_t context_tokens() const override { return inner_->context_tokens(); }
  std::optional<std::uint32_t> count_tokens(std::string_view text) override {
    RequestScope scope(activity_);
    return inner_->count_tokens(text);
  }
  base::Status shutdown() override { return inner_->shutdown(); }

 private:
  const std::shared_ptr<InferenceBackend> inner_;
  const std::shared_ptr<LazyBackend::Activity> activity_;
};

std::string joined_stderr(const SidecarError& error) {
  std::string out;
  for (const std::string& line : error.stderr_lines) {
    if (!out.empty()) out += " | ";
    out += line;
  }
  return out;
}

std::string stderr_suffix(const SidecarError& error) {
  const std::string tail = joined_stderr(error);
  return tail.empty() ? std::string() : " (llama-server: " + tail + ")";
}

std::string_view device_choice_text(std::optional<DeviceMode> switch_to) {
  if (!switch_to) return "TryCpuOnly";
  return *switch_to == DeviceMode::Gpu ? "SwitchTo(Gpu)" : "SwitchTo(CpuOnly)";
}

std::vector<log::Field> speed_fields(const DevicePerfState& perf) {
  std::vector<log::Field> fields;
  if (const auto gpu = perf.gpu_rate.load())
    fields.push_back(log::display("gpu_tok_per_sec", static_cast<double>(gpu) / 100.0));
  if (const auto cpu = perf.cpu_only_rate.load())
    fields.push_back(log::display("cpu_only_tok_per_sec", static_cast<double>(cpu) / 100.0));
  return fields;
}

}  // namespace

std::uint64_t inference_settings_hash(const config::InferenceConfig& settings) {
  base::SipHasher13 hasher;
  hasher.write_bool(settings.enabled);
  hasher.write_field(settings.model_path.native());
  hasher.write_bool(settings.endpoint.enabled);
  hasher.write_field(settings.endpoint.base_url);
  hasher.write_field(settings.endpoint.model);
  hasher.write_bool(settings.endpoint.verified);
  hasher.write_u64(settings.endpoint.context_tokens);
  return hasher.finish();
}

SidecarConfig cpu_only_config(SidecarConfig config) {
  config.device = "none";
  config.gpu_layers = 0;
  return config;
}

base::Error local_start_failed_error(std::string text) {
  return base::Error("local inference start failed: " + std::move(text));
}

LazyBackend::Activity::Activity(base::Clock& c) : clock(c), last(c.steady_now().time_since_epoch().count()) {}

void LazyBackend::Activity::touch() {
  const auto now = clock.steady_now().time_since_epoch().count();
  auto seen = last.load(std::memory_order_relaxed);
  // A millisecond is precise enough for minutes of idleness, and spares busy callers a write each.
  constexpr auto kGrain = std::chrono::duration_cast<base::SteadyTime::duration>(std::chrono::milliseconds(1)).count();
  if (now - seen < kGrain) return;
  while (seen < now && !last.compare_exchange_weak(seen, now)) {
  }
}

std::shared_ptr<LazyBackend> LazyBackend::create(LazyBackendOptions options) {
  return std::shared_ptr<LazyBackend>(new LazyBackend(std::move(options)));
}

LazyBackend::LazyBackend(LazyBackendOptions options)
    : options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : base::real_clock()),
      perf_(options_.perf ? *options_.perf : device_perf_state()),
      activity_(std::make_shared<Activity>(clock_)) {}

LazyBackend::~LazyBackend() {
  watcher_.request_stop();
  activity_->wakeup.notify();
  // The watcher holds only a weak reference; should it have been the last owner, it ends itself.
  if (watcher_.joinable() && watcher_.get_id() == std::this_thread::get_id()) watcher_.detach();
}

std::optional<config::InferenceConfig> LazyBackend::read_inference_settings() const {
  return options_.read_settings ? options_.read_settings() : std::nullopt;
}

bool LazyBackend::local_inference_enabled() const {
  const auto settings = read_inference_settings();
  return settings && settings->enabled;
}

std::uint64_t LazyBackend::requests_in_flight() const { return activity_->in_flight.load(); }

std::optional<LazyBackend::Running> LazyBackend::take_locked() {
  std::unique_lock use(use_);
  published_.store(false);
  return std::exchange(running_, std::nullopt);
}

base::Status LazyBackend::stop_backend(Running& running) {
  auto stopped = running.backend->shutdown();
  std::lock_guard lock(kill_mutex_);
  if (killable_ == running.sidecar) killable_.reset();
  return stopped;
}

void LazyBackend::install_locked(Running running, std::uint64_t hash) {
  {
    std::lock_guard lock(kill_mutex_);
    killable_ = running.sidecar;
  }
  running.settings_hash = hash;
  std::unique_lock use(use_);
  running_ = std::move(running);
  published_hash_.store(hash);
  published_.store(true);
}

base::Status LazyBackend::get_or_start(std::stop_token stop) {
  activity_->touch();
  const auto settings = read_inference_settings();
  if (!settings) {
    if (!slot_.lock(stop)) return base::fail("stopped while waiting for the inference backend");
    std::unique_lock<base::FifoMutex> slot(slot_, std::adopt_lock);
    if (running_) return {};
    return base::fail("no vault mounted — sign in to use local inference");
  }
  const std::uint64_t hash = inference_settings_hash(*settings);
  // The usual case, a backend built from these settings, needs no turn at the slot and no lock.
  if (published_.load() && published_hash_.load() == hash) return {};
  if (!slot_.lock(stop)) return base::fail("stopped while waiting for the inference backend");
  std::unique_lock<base::FifoMutex> slot(slot_, std::adopt_lock);
  if (running_) {
    if (running_->settings_hash == hash) return {};
    log::info(kLazyTarget, "inference settings changed — reloading the backend");
    if (auto previous = take_locked()) {
      if (auto stopped = stop_backend(*previous); !stopped) {
        log::warn(kLazyTarget, "error shutting down the previous backend",
                  {log::text("error", stopped.error().chain())});
      }
    }
  }
  return build_locked(*settings, hash, stop);
}

base::Status LazyBackend::build_locked(const config::InferenceConfig& settings, std::uint64_t hash,
                                       std::stop_token stop) {
  const config::UserEndpointConfig& endpoint = settings.endpoint;
  const bool endpoint_finished = endpoint.enabled && endpoint.verified &&
                                 !base::trim_unicode(endpoint.base_url).empty() &&
                                 !base::trim_unicode(endpoint.model).empty();
  if (endpoint_finished) {
    if (!config::inference_endpoint_check_url(endpoint.base_url)) {
      return base::fail(
          fmt::format("the configured inference endpoint ({}) is not on this machine or this network — "
                      "only local and private-network endpoints are supported",
                      endpoint.base_url));
    }
    log::info(kLazyTarget, "using a user-supplied inference endpoint — the bundled sidecar stays down",
              {log::text("base_url", endpoint.base_url), log::text("model", endpoint.model),
               log::display("context_tokens", endpoint.context_tokens)});
    auto built =
        EndpointBackend::create(endpoint.base_url, endpoint.model, default_model_profile(), endpoint.context_tokens);
    if (!built) return base::fail("failed to create the endpoint backend: " + built.error().chain());
    install_locked(Running{std::make_shared<TrackedBackend>(std::move(*built), activity_), nullptr, {}}, hash);
    return {};
  }
  if (endpoint.enabled) {
    log::info(kLazyTarget,
              "a user-supplied endpoint is switched on but not finished — using the bundled model until it is "
              "configured and passes a connection test");
  }

  const bool cpu_verdict = perf_.decided() == DeviceMode::CpuOnly;
  const hardware::ModelRecommendation recommendation =
      options_.recommend ? options_.recommend(cpu_verdict)
                         : hardware::recommend_model_tier(hardware::hardware_profile(), cpu_verdict);
  if (DevicePerfState::claim(perf_.cache_consulted)) {
    consult_device_cache(perf_, settings.model_path,
                         options_.hardware ? options_.hardware() : hardware::hardware_profile());
  }
  SidecarConfig config;
  config.binary = settings.binary_path;
  config.model = settings.model_path;
  config.threads = settings.threads.value_or(recommendation.threads);
  config.threads_batch = settings.threads_batch.value_or(recommendation.threads_batch);
  config.gpu_layers = settings.gpu_layers.value_or(recommendation.gpu_layers);
  config.parallel = 1;
  config.ctx_size = std::max(settings.context_size, recommendation.context_size);
  config.port = 0;
  log::info(kLazyTarget, "starting llama-server sidecar on demand",
            {log::text("model", settings.model_path.string()), log::display("gpu_layers", *config.gpu_layers),
             log::display("threads", *config.threads), log::display("threads_batch", *config.threads_batch),
             log::display("estimated_tok_per_sec", recommendation.estimated_decode_tok_per_sec)});
  if (perf_.exclude_gpu_next.load()) config = cpu_only_config(std::move(config));

  // A kill at exit ends a start in progress too, rather than waiting for its health.
  std::stop_source starting;
  const std::stop_callback caller_stop(stop, [&starting] { starting.request_stop(); });
  const std::stop_callback exit_kill(kill_stop_.get_token(), [&starting] { starting.request_stop(); });
  auto sidecar = start_ladder(std::move(config), starting.get_token());
  if (!sidecar) return base::fail(std::move(sidecar).error());

  SidecarBackendOptions backend_options = options_.backend;
  if (!backend_options.on_decode_speed) {
    backend_options.on_decode_speed = [perf = &perf_](std::uint32_t predicted, double speed) {
      measure_device_ab(*perf, predicted, speed);
    };
  }
  auto backend = SidecarBackend::create(*sidecar, std::move(backend_options));
  if (!backend) {
    (void)shutdown_sidecar(**sidecar);
    return base::fail("failed to create backend: " + backend.error().chain());
  }
  Running running{std::make_shared<TrackedBackend>(std::move(*backend), activity_), *sidecar, {}};
  if (options_.health_monitor) running.monitor = start_sidecar_health_monitor(*sidecar);
  install_locked(std::move(running), hash);
  spawn_watcher_locked();
  log::info(kLazyTarget, fmt::format("llama-server sidecar started on demand — will auto-shutdown after {} min idle",
                                     std::chrono::duration_cast<std::chrono::minutes>(options_.idle_after).count()));
  return {};
}

base::Result<std::shared_ptr<Sidecar>> LazyBackend::start_ladder(SidecarConfig config, std::stop_token stop) {
  const auto start = [&](SidecarConfig c) {
    return options_.start ? options_.start(std::move(c), stop) : start_sidecar(std::move(c), options_.sidecar, stop);
  };
  perf_.gpu_excluded_now.store(config.device.has_value());
  const std::uint32_t attempted_gpu_layers = config.gpu_layers.value_or(0);

  auto first = start(config);
  if (first) {
    std::shared_ptr<Sidecar> server = std::move(*first);
    if (!server->fused_kernel_fault() || config.device) return server;
    log::warn(kLazyTarget,
              "llama.cpp disabled a fused kernel because an offload device lacks support — restarting with GPU "
              "devices excluded",
              {log::display("attempted_gpu_layers", attempted_gpu_layers)});
    (void)shutdown_sidecar(*server);
    server.reset();
    auto cpu = start(cpu_only_config(config));
    if (cpu) {
      perf_.exclude_gpu_next.store(true);
      perf_.gpu_excluded_now.store(true);
      log::info(kLazyTarget, "llama-server restarted with GPU devices excluded — fused kernels re-enabled on CPU");
      return std::move(*cpu);
    }
    log::error(kLazyTarget, "CPU-only restart failed — falling back to the slower GPU configuration",
               {log::text("error", cpu.error().user_text())});
    auto again = start(config);
    if (again) return std::move(*again);
    return base::fail("failed to restart llama-server: " + again.error().user_text());
  }

  const SidecarError& error = first.error();
  switch (error.kind) {
    case SidecarErrorKind::PortInUse:
    case SidecarErrorKind::PortHijacked: {
      log::warn(kLazyTarget, "sidecar lost its reserved port — retrying on a new one",
                {log::text("error", error.user_text()), log::text("stderr_tail", joined_stderr(error))});
      config.port = 0;
      auto retry = start(config);
      if (retry) return std::move(*retry);
      return base::fail("failed to start llama-server on a free port: " + retry.error().user_text());
    }
    case SidecarErrorKind::OutOfMemory:
    case SidecarErrorKind::VulkanInit:
      if (attempted_gpu_layers != 0) {
        log::warn(kLazyTarget, "sidecar GPU start failed — retrying with CPU fallback (gpu_layers=0)",
                  {log::text("error", error.user_text()), log::text("stderr_tail", joined_stderr(error)),
                   log::display("attempted_gpu_layers", attempted_gpu_layers)});
        config.gpu_layers = 0;
        auto retry = start(config);
        if (retry) return std::move(*retry);
        return base::fail("local AI unavailable after CPU fallback: " + retry.error().user_text() +
                          stderr_suffix(retry.error()));
      }
      break;
    default: break;
  }
  return base::fail("failed to start llama-server: " + error.user_text() + stderr_suffix(error));
}

LazyBackend::ReadGuard LazyBackend::read(std::stop_token) {
  activity_->touch();
  ReadGuard guard;
  guard.lock_ = std::shared_lock(use_);
  if (running_) guard.backend_ = running_->backend;
  return guard;
}

std::optional<std::string> LazyBackend::choose_device_change() const {
  const auto verdict = perf_.decided();
  const bool excluded = perf_.gpu_excluded_now.load();
  if (!verdict) {
    if (!excluded && perf_.gpu_rate.load() != 0 && perf_.cpu_only_rate.load() == 0)
      return std::string(device_choice_text(std::nullopt));
    return std::nullopt;
  }
  if ((*verdict == DeviceMode::CpuOnly && !excluded) || (*verdict == DeviceMode::Gpu && excluded))
    return std::string(device_choice_text(*verdict));
  return std::nullopt;
}

base::Result<std::shared_ptr<InferenceBackend>> LazyBackend::apply_device_choice(std::stop_token stop) {
  if (const auto first = choose_device_change()) {
    if (!slot_.lock(stop)) return base::fail("stopped while waiting for the inference backend");
    std::unique_lock<base::FifoMutex> slot(slot_, std::adopt_lock);
    if (choose_device_change() == first) {
      perf_.exclude_gpu_next.store(*first != "SwitchTo(Gpu)");
      if (auto previous = take_locked()) {
        std::vector<log::Field> fields{log::text("action", *first)};
        for (auto& f : speed_fields(perf_)) fields.push_back(std::move(f));
        log::emit(log::Level::Info, kLazyTarget, "restarting llama-server to change device configuration", fields);
        if (auto stopped = stop_backend(*previous); !stopped) {
          log::error(kLazyTarget, "error shutting down sidecar for device change",
                     {log::text("error", stopped.error().chain())});
        }
      }
    }
  }
  if (auto started = get_or_start(stop); !started) return base::fail(std::move(started).error());
  if (perf_.decided() && DevicePerfState::claim(perf_.verdict_saved)) {
    const auto settings = read_inference_settings();
    save_device_verdict(perf_, settings ? std::optional(settings->model_path) : std::nullopt,
                        options_.hardware ? options_.hardware() : hardware::hardware_profile());
  }
  auto guard = read(stop);
  if (!guard.backend()) return base::fail("inference backend not available");
  return guard.backend();
}

void LazyBackend::restart_for_config() {
  slot_.lock();
  std::unique_lock<base::FifoMutex> slot(slot_, std::adopt_lock);
  auto previous = take_locked();
  if (!previous) return;
  log::info(kLazyTarget, "restarting sidecar to apply config change");
  if (auto stopped = stop_backend(*previous); !stopped) {
    log::error(kLazyTarget, "error shutting down sidecar during restart",
               {log::text("error", stopped.error().chain())});
  }
}

void LazyBackend::shutdown() {
  closed_.store(true);
  activity_->wakeup.notify();
  std::jthread watcher;
  {
    slot_.lock();
    std::unique_lock<base::FifoMutex> slot(slot_, std::adopt_lock);
    watcher_.request_stop();
    if (auto previous = take_locked()) {
      if (auto stopped = stop_backend(*previous); !stopped) {
        log::error(kLazyTarget, "error shutting down sidecar", {log::text("error", stopped.error().chain())});
      }
    }
    watcher = std::move(watcher_);
  }
  if (watcher.joinable() && watcher.get_id() == std::this_thread::get_id()) watcher.detach();
}

void LazyBackend::kill() {
  kill_stop_.request_stop();
  std::shared_ptr<Sidecar> server;
  {
    std::lock_guard lock(kill_mutex_);
    server = killable_;
  }
  if (server) kill_sidecar(*server);
}

void LazyBackend::spawn_watcher_locked() {
  bool expected = false;
  if (!watcher_running_.compare_exchange_strong(expected, true)) return;
  // A watcher before this one has ended: it clears the flag as its last step under the slot.
  watcher_ = std::jthread([weak = weak_from_this(), activity = activity_, &clock = clock_,
                           idle = options_.idle_after](std::stop_token stop) {
    for (;;) {
      {
        const auto self = weak.lock();
        if (!self || self->closed_.load()) return;
      }
      // The idle time runs from the last acquisition or request end; while a request is in
      // flight its end (which raises the wake-up) restarts the wait.
      base::Nanos wait = idle;
      if (activity->in_flight.load() == 0) wait = activity->last_time() + idle - clock.steady_now();
      if (wait > base::Nanos::zero()) {
        const base::WaitResult waited = clock.wait_for(activity->wakeup, wait, stop);
        if (waited == base::WaitResult::Stopped) return;
        if (waited == base::WaitResult::Notified) continue;
      }
      const auto self = weak.lock();
      if (!self || self->closed_.load()) return;
      if (self->idle_timeout_locked_check(stop)) return;
    }
  });
}

bool LazyBackend::idle_timeout_locked_check(std::stop_token stop) {
  if (!slot_.lock(stop)) return true;
  std::unique_lock<base::FifoMutex> slot(slot_, std::adopt_lock);
  if (activity_->in_flight.load() != 0) return false;
  if (clock_.steady_now() - activity_->last_time() < options_.idle_after) return false;
  if (auto previous = take_locked()) {
    log::info(kLazyTarget, fmt::format("idle timeout ({} min) — shutting down llama-server to free memory",
                                       std::chrono::duration_cast<std::chrono::minutes>(options_.idle_after).count()));
    if (auto stopped = stop_backend(*previous); !stopped) {
      log::error(kLazyTarget, "error shutting down idle sidecar", {log::text("error", stopped.error().chain())});
    }
  }
  watcher_running_.store(false);
  // This thread ends now; the next start spawns a new watcher into watcher_.
  watcher_.detach();
  return true;
}

}  // namespace vantlecor::inference
