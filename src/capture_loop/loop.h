// The capture loop: the long-running thread that decides when the program reads the user's
// screen. It wakes on its pass timer, on a 15-second heartbeat and on foreground changes
// (debounced), runs the skip rules cheapest first, captures the foreground window on the
// blocking pool under a time limit, drops unchanged text, keeps the focus sessions, and hands
// every kept capture to the screenshot store, the inbound pipeline and the storage sink.
// Everything the loop holds (guard, tracker, settings snapshot) is private to its thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/clock.h"
#include "base/pool_wait.h"
#include "base/result.h"
#include "capture/foreground.h"
#include "capture_loop/focus.h"
#include "inbound/suggestion.h"
#include "screenshots/screen_capture.h"
#include "storage_sink/captured_item.h"
#include "vault/frame_tasks.h"

namespace vantlecor::capture_loop {

inline constexpr std::string_view kTraceTarget = "capture::trace";

inline constexpr std::chrono::seconds kHeartbeatPeriod{15};
inline constexpr std::chrono::seconds kNoVaultRetry{10};
inline constexpr std::chrono::milliseconds kDebounceQuiet{250};
inline constexpr std::chrono::seconds kDebounceMax{2};
inline constexpr std::uint64_t kLongIdleMs = 600'000;
inline constexpr std::uint64_t kActiveInputGuardMs = 400;
inline constexpr std::uint32_t kLowPowerMinIntervalSecs = 30;
inline constexpr std::uint64_t kOnDemandFreshMs = 10'000;

struct ForegroundSignal {};
struct ShutdownSignal {};
using ForegroundChannel = base::Channel<ForegroundSignal>;
using ShutdownChannel = base::Channel<ShutdownSignal>;

// Milliseconds since the process-wide monotonic anchor (fixed on first use), never 0. The
// loop's capture mark and the on-demand capture's mark both use it.
std::uint64_t capture_mark_now();
// Set while a loop capture runs (0 otherwise); read by the compose action.
extern std::atomic<std::uint64_t> LOOP_CAPTURE_SINCE_MS;
// Set by an on-demand capture while it runs; the loop skips its tick while it is fresh.
extern std::atomic<std::uint64_t> ON_DEMAND_CAPTURE_SINCE_MS;

// Sets LOOP_CAPTURE_SINCE_MS for its lifetime, also when the loop stops mid-capture.
class LoopCaptureMark {
 public:
  LoopCaptureMark() { LOOP_CAPTURE_SINCE_MS.store(capture_mark_now()); }
  ~LoopCaptureMark() { LOOP_CAPTURE_SINCE_MS.store(0); }
  LoopCaptureMark(const LoopCaptureMark&) = delete;
  LoopCaptureMark& operator=(const LoopCaptureMark&) = delete;
};

// The settings one pass works with, copied from the mounted vault's record.
struct LoopSettings {
  std::uint32_t polling_interval_seconds = 10;
  std::vector<std::string> excluded_apps;
  std::vector<std::string> excluded_domains;
  bool setup_complete = false;
  bool capture_enabled = false;
  bool ocr_enabled = false;
  bool screenshots_enabled = false;
  std::uint32_t min_free_disk_mb = 2048;
  std::uint32_t max_storage_mb = 15360;
  std::string user_id;  // the mounted vault's user; every capture of the pass is tagged with it
};

// The effective pass interval: 0 counts as 1, above 300 as 300, and at least 30 on a
// low-power machine or on battery.
std::chrono::seconds effective_interval(std::uint32_t configured, bool low_power, bool on_battery);
// Less than 8000 MiB of memory or at most 4 physical cores.
bool is_low_power_machine(std::uint32_t total_ram_mb, std::uint32_t cpu_physical_cores);
// The executable name lower-cased in ASCII after trimming, one final ".exe" dropped (any case).
std::string lowercase_stem(std::string_view app_name);
// The title a focus session keeps while capture is on: empty for a window the capture gates
// would skip for privacy (always-excluded or user-excluded applications, private-browsing
// titles). With capture off, and for a page the capture skipped as an excluded site, the
// loop keeps no title at all.
std::string focus_title(std::string_view app_name, std::string_view title,
                        const std::vector<std::string>& excluded_apps);

// The desktop as the loop asks it. last_input_age_ms: none when it cannot be read.
class LoopDesktop {
 public:
  virtual ~LoopDesktop() = default;
  virtual bool session_locked() = 0;
  virtual std::optional<std::uint64_t> last_input_age_ms() = 0;
  // Blocking (run on the pool).
  virtual std::optional<capture::ForegroundPreProbe> probe() = 0;
  virtual base::Result<capture::ForegroundWindowInfo> foreground_info() = 0;
};

// The detector runner as the loop uses it.
class DetectorRunner {
 public:
  virtual ~DetectorRunner() = default;
  // Blocking; started on the pool for foreground-change ticks and never waited for.
  virtual void evaluate_foreground() = 0;
  // Clears the runner's flag under its lock, then shows the suggestion.
  virtual void raise_break_reminder(const inbound::Suggestion& suggestion) = 0;
};

// The loop's view of a desktop port (the port guards itself).
std::shared_ptr<LoopDesktop> port_loop_desktop(std::shared_ptr<platform::DesktopPort> port);

struct CaptureLoopInputs {
  base::Clock* clock = nullptr;
  // The mounted vault's settings and user; none while no vault is mounted.
  std::function<std::optional<LoopSettings>()> settings;
  std::shared_ptr<LoopDesktop> desktop;
  // One capture (blocking, on the pool); the source's switches are set by the loop.
  std::function<base::Result<std::vector<storage::ContentItem>>(screenshots::ScreenCaptureSource&)> capture;
  // Finishes the OCR step a capture left pending (blocking). Given, captures defer OCR to the
  // loop's own OCR worker (one job at a time, off the capture's time limit) and their items
  // are handed on when it is done; absent, captures run OCR themselves.
  std::function<std::optional<storage::ContentItem>(screenshots::PendingScreenOcr)> finish_ocr;
  // Readies the OCR engine on that worker before its first job; optional.
  std::function<void()> warm_ocr;
  // Runs blocking work on the pool; false when it was not taken.
  base::SpawnBlocking spawn_blocking;
  // The capture marks' clock (default capture_mark_now).
  std::function<std::uint64_t()> mark_now;
  // Starts the screenshot store for one frame and returns at once.
  std::function<void(vault::ScreenshotStoreRequest)> store_screenshot;
  // Hands one closed session to storage and returns at once; dropped without a vault.
  std::function<void(const ClosedFocusSession&)> persist_focus;
  // Optional handles: absent ones are skipped.
  std::function<void(const storage::ContentItem&)> ingest;
  std::shared_ptr<DetectorRunner> detector_runner;
  bool detector_registry = false;  // the detector registry is there to evaluate with
  std::function<bool()> on_battery;
  bool low_power = false;
  std::uint64_t seed = 0;  // picks the first event polled in each pass
  std::shared_ptr<storage_sink::CaptureChannel> output;
  std::shared_ptr<ForegroundChannel> foreground;
  std::shared_ptr<ShutdownChannel> shutdown;  // a message, or the channel closed, stops the loop
};

// Runs until the shutdown signal, `stop`, or a closed output channel.
void run_capture_loop(CaptureLoopInputs inputs, std::stop_token stop = {});

}  // namespace vantlecor::capture_loop
