// The one slot through which every on-device feature reaches the local model: the first request
// builds the backend the mounted vault's settings ask for (the user's own endpoint on this
// machine or the private network, else the program's model server, started with the machine's
// recommendation and a ladder of retries); later requests reuse it; a settings change reloads
// it; idle minutes, a restart for new settings and the program's exit stop it. Every call
// blocks on the caller's thread and takes a stop token that ends its waits. Logs to
// "vantlecor_desktop_lib::inference::lazy".
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/fifo_mutex.h"
#include "base/result.h"
#include "base/task.h"
#include "config/config.h"
#include "hardware/recommend.h"
#include "inference/client.h"
#include "inference/mod.h"
#include "inference/perf.h"
#include "inference/sidecar.h"

namespace vantlecor::inference {

inline constexpr std::string_view kLazyTarget = "vantlecor_desktop_lib::inference::lazy";
inline constexpr std::chrono::minutes kIdleShutdownAfter{5};

// The mounted vault's inference settings (a copy taken under the settings lock); none when no
// vault is mounted.
using InferenceSettingsReader = std::function<std::optional<config::InferenceConfig>()>;
// The machine's recommendation for the local model server; `gpu_measured_slower` is true when
// the device verdict is CpuOnly.
using RecommendationSource = std::function<hardware::ModelRecommendation(bool gpu_measured_slower)>;
using SidecarStarter =
    std::function<std::expected<std::shared_ptr<Sidecar>, SidecarError>(SidecarConfig config, std::stop_token stop)>;

struct LazyBackendOptions {
  InferenceSettingsReader read_settings;  // required
  base::Clock* clock = nullptr;           // the idle watcher's; default: the real clock
  std::chrono::nanoseconds idle_after = kIdleShutdownAfter;
  DevicePerfState* perf = nullptr;  // default: the process's verdict
  // Default: recommend_model_tier over the process's hardware profile.
  RecommendationSource recommend;
  // The machine's profile for the device fingerprint; default: the process's.
  std::function<const hardware::HardwareProfile&()> hardware;
  // Default: start_sidecar with `sidecar`.
  SidecarStarter start;
  SidecarOptions sidecar;
  SidecarBackendOptions backend;  // its on_decode_speed is wired to the device verdict
  bool health_monitor = true;     // watch each started server
};

// Hashes the settings a running backend depends on (SipHash-1-3, zero keys): enabled, the model
// path and the endpoint's enabled, address, model, verified flag and context size, in that
// order, each text prefixed with its length.
std::uint64_t inference_settings_hash(const config::InferenceConfig& settings);

// The same start parameters with the GPU devices excluded: device "none", no layers offloaded.
SidecarConfig cpu_only_config(SidecarConfig config);

// "local inference start failed: " and `text`: a feature's own failure for a slot that could
// not start.
base::Error local_start_failed_error(std::string text);

class LazyBackend : public std::enable_shared_from_this<LazyBackend> {
 public:
  static std::shared_ptr<LazyBackend> create(LazyBackendOptions options);
  ~LazyBackend();
  LazyBackend(const LazyBackend&) = delete;
  LazyBackend& operator=(const LazyBackend&) = delete;

  // The slot held for reading: the backend in it (none when empty), while the guard lives.
  class ReadGuard {
   public:
    const std::shared_ptr<InferenceBackend>& backend() const { return backend_; }
    bool held() const { return lock_.owns_lock(); }

   private:
    friend class LazyBackend;
    std::shared_lock<std::shared_mutex> lock_;
    std::shared_ptr<InferenceBackend> backend_;
  };

  // The mounted vault's inference settings; none when no vault is mounted.
  std::optional<config::InferenceConfig> read_inference_settings() const;
  // The setting `enabled`; false when no vault is mounted. Starts nothing.
  bool local_inference_enabled() const;
  // Makes sure the slot holds a backend built from the current settings (the error text of the
  // failure otherwise). Does not look at `enabled`.
  base::Status get_or_start(std::stop_token stop = {});
  // Counts as activity, then holds the slot for reading: a change of what it holds (a restart,
  // the idle stop, the exit) waits until the guard is gone. The stop token is not waited on:
  // changes hold the slot only for a moment.
  ReadGuard read(std::stop_token stop = {});
  // The device-aware acquisition: switches the server to the configuration the measurements
  // call for, then get_or_start, saves a decided verdict once a run, and returns the backend.
  base::Result<std::shared_ptr<InferenceBackend>> apply_device_choice(std::stop_token stop = {});
  // Stops the backend in the slot, if any; the next request builds one with the settings then.
  void restart_for_config();
  // The exit: no watcher waits any more, the backend in the slot is stopped.
  void shutdown();
  // Ends the running server's processes at once, without the slot, and ends any start in
  // progress (for an exit that waits too long on shutdown). Starts fail from then on.
  void kill();

  // Requests in flight on backends handed out by this slot (for tests and the idle watcher).
  std::uint64_t requests_in_flight() const;

  // What the slot's backend handles share with it: the requests in flight and the instant of the
  // last activity (an acquisition or a request's end), both atomics.
  struct Activity {
    explicit Activity(base::Clock& c);
    base::Clock& clock;
    base::Wakeup wakeup;  // raised by the end of every request and by the exit
    std::atomic<std::uint64_t> in_flight{0};
    std::atomic<base::SteadyTime::rep> last;  // steady ticks; only ever raised
    void touch();
    base::SteadyTime last_time() const { return base::SteadyTime(base::SteadyTime::duration(last.load())); }
  };

 private:
  explicit LazyBackend(LazyBackendOptions options);

  struct Running {
    std::shared_ptr<InferenceBackend> backend;  // as handed out (requests counted)
    std::shared_ptr<Sidecar> sidecar;           // none for the user endpoint
    base::OwnedTask monitor;
    std::uint64_t settings_hash = 0;  // of the settings it was built from
  };

  base::Status build_locked(const config::InferenceConfig& settings, std::uint64_t hash, std::stop_token stop);
  base::Result<std::shared_ptr<Sidecar>> start_ladder(SidecarConfig config, std::stop_token stop);
  std::optional<std::string> choose_device_change() const;
  // Takes what the slot holds (waiting for readers); the caller holds slot_.
  std::optional<Running> take_locked();
  // Stops a backend taken out of the slot; kill() reaches its server until it is stopped.
  base::Status stop_backend(Running& running);
  void install_locked(Running running, std::uint64_t hash);
  void spawn_watcher_locked();
  // The watcher's time-out, under the slot: true when it stopped the backend (or was stopped).
  bool idle_timeout_locked_check(std::stop_token stop);

  const LazyBackendOptions options_;
  base::Clock& clock_;
  DevicePerfState& perf_;
  std::shared_ptr<Activity> activity_;

  // The slot: changes of what it holds are granted in arrival order and hold slot_ across a whole
  // start; readers hold use_ shared. running_ changes only under slot_ and use_ exclusive, so it
  // may be read under either. slot_ also guards watcher_.
  mutable base::FifoMutex slot_;
  mutable std::shared_mutex use_;
  std::optional<Running> running_;
  // What running_ holds, for the warm acquisition to see without a lock: written with it.
  std::atomic<bool> published_{false};
  std::atomic<std::uint64_t> published_hash_{0};
  std::jthread watcher_;
  // The running server for kill(), apart from the slot, until it is stopped.
  std::mutex kill_mutex_;
  std::shared_ptr<Sidecar> killable_;
  std::stop_source kill_stop_;  // raised by kill(); ends the health wait of a start

  std::atomic<bool> closed_{false};
  std::atomic<bool> watcher_running_{false};
};

}  // namespace vantlecor::inference
