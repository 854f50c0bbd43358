#include "capture_loop/loop.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <random>
#include <utility>

#include "base/log.h"
#include "base/pool_wait.h"
#include "base/text.h"
#include "capture/privacy/app_names.h"
#include "capture/privacy/gates.h"
#include "capture_loop/circuit_breaker.h"
#include "capture_loop/ocr_lane.h"
#include "storage/content_items.h"

namespace vantlecor::capture_loop {

std::atomic<std::uint64_t> LOOP_CAPTURE_SINCE_MS{0};
std::atomic<std::uint64_t> ON_DEMAND_CAPTURE_SINCE_MS{0};

std::uint64_t capture_mark_now() {
  static const auto anchor = std::chrono::steady_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - anchor);
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(ms.count()));
}

std::chrono::seconds effective_interval(std::uint32_t configured, bool low_power, bool on_battery) {
  std::uint32_t secs = std::clamp<std::uint32_t>(configured, 1, 300);
  if (low_power || on_battery) secs = std::max(secs, kLowPowerMinIntervalSecs);
  return std::chrono::seconds(secs);
}

bool is_low_power_machine(std::uint32_t total_ram_mb, std::uint32_t cpu_physical_cores) {
  return total_ram_mb < 8000 || cpu_physical_cores < 5;
}

std::string lowercase_stem(std::string_view app_name) {
  std::string s = base::ascii_lower(base::trim_unicode(app_name));
  if (s.ends_with(".exe")) s.resize(s.size() - 4);
  return s;
}

std::string focus_title(std::string_view app_name, std::string_view title,
                        const std::vector<std::string>& excluded_apps) {
  if (capture::privacy::is_forced_excluded_app(app_name) ||
      capture::privacy::is_app_excluded(excluded_apps, app_name) || capture::privacy::private_browsing_keyword(title)) {
    return {};
  }
  return std::string(title);
}

namespace {

class PortLoopDesktop final : public LoopDesktop {
 public:
  explicit PortLoopDesktop(std::shared_ptr<platform::DesktopPort> port) : port_(std::move(port)) {}
  bool session_locked() override { return port_->session_locked(); }
  std::optional<std::uint64_t> last_input_age_ms() override {
    auto age = port_->last_input_age_ms();
    return age ? std::optional<std::uint64_t>(*age) : std::nullopt;
  }
  std::optional<capture::ForegroundPreProbe> probe() override { return capture::foreground_pre_probe(*port_); }
  base::Result<capture::ForegroundWindowInfo> foreground_info() override {
    return capture::capture_foreground_info(*port_);
  }

 private:
  std::shared_ptr<platform::DesktopPort> port_;
};

}  // namespace

std::shared_ptr<LoopDesktop> port_loop_desktop(std::shared_ptr<platform::DesktopPort> port) {
  return std::make_shared<PortLoopDesktop>(std::move(port));
}

namespace {

enum class Trigger { Timer, ForegroundChange };
enum class LoopEvent { Shutdown = 0, Heartbeat = 1, Foreground = 2, Timer = 3, OcrDone = 4 };

std::string_view trigger_text(Trigger t) { return t == Trigger::Timer ? "timer" : "foreground_change"; }

std::uint64_t whole_ms(base::Nanos d) {
  return d <= base::Nanos::zero()
             ? 0
             : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

class LoopRunner {
 public:
  LoopRunner(CaptureLoopInputs inputs, std::stop_token stop)
      : in_(std::move(inputs)), clock_(*in_.clock), stop_(std::move(stop)), rng_(in_.seed) {
    if (!in_.mark_now) in_.mark_now = capture_mark_now;
  }

  void run() {
    if (in_.foreground) in_.foreground->set_watcher(&wake_);
    if (in_.shutdown) in_.shutdown->set_watcher(&wake_);
    std::stop_callback on_stop(stop_, [this] { wake_.notify(); });
    run_passes();
    if (in_.foreground) in_.foreground->set_watcher(nullptr);
    if (in_.shutdown) in_.shutdown->set_watcher(nullptr);
  }

 private:
  void run_passes() {
    if (in_.low_power) {
      log::info(kLoopTarget, "capture loop: low-power machine detected — applying interval floor + active-input guard",
                {log::display("min_interval_secs", kLowPowerMinIntervalSecs),
                 log::display("active_input_guard_ms", kActiveInputGuardMs)});
    }
    log::info(kLoopTarget, "capture loop started");
    next_heartbeat_ = clock_.steady_now();
    for (;;) {
      std::optional<LoopSettings> settings = in_.settings ? in_.settings() : std::nullopt;
      if (!settings) {
        if (wait_without_vault()) {
          log::info(kLoopTarget, "capture loop received shutdown signal (no vault mounted)");
          return;
        }
        continue;
      }
      settings_ = std::move(*settings);
      const bool on_battery = in_.on_battery && in_.on_battery();
      const auto interval = effective_interval(settings_.polling_interval_seconds, in_.low_power, on_battery);
      if (!timer_deadline_ || interval != interval_) {
        interval_ = interval;
        timer_deadline_ = clock_.steady_now() + interval_;
      }
      source_.excluded_apps = settings_.excluded_apps;
      source_.excluded_domains = settings_.excluded_domains;
      if (settings_.ocr_enabled && in_.finish_ocr && !ocr_lane_) start_ocr_lane();

      switch (wait_event()) {
        case LoopEvent::Shutdown: shut_down(); return;
        case LoopEvent::OcrDone:
          if (!hand_on_ocr()) return;
          break;
        case LoopEvent::Heartbeat: heartbeat(); break;
        case LoopEvent::Foreground:
          debounce();
          if (!tick(Trigger::ForegroundChange)) return;
          break;
        case LoopEvent::Timer:
          if (!tick(Trigger::Timer)) return;
          // The deadline is kept across passes: the next tick is one interval after this
          // one was due, missed ones skipped.
          while (*timer_deadline_ <= clock_.steady_now()) *timer_deadline_ += interval_;
          break;
      }
    }
  }

  bool shutdown_ready() {
    if (stop_.stop_requested()) return true;
    if (!in_.shutdown) return false;
    return in_.shutdown->try_recv().has_value() || in_.shutdown->closed();
  }

  // Waits 10 s or until the shutdown signal; true on the signal. Neither ticks nor heartbeats
  // happen meanwhile, and foreground signals are not read (their channel is bounded).
  bool wait_without_vault() {
    timer_deadline_.reset();
    const base::SteadyTime deadline = clock_.steady_now() + kNoVaultRetry;
    for (;;) {
      if (shutdown_ready()) return true;
      const base::SteadyTime now = clock_.steady_now();
      if (now >= deadline) return false;
      (void)clock_.wait_for(wake_, deadline - now, stop_);
    }
  }

  bool event_ready(LoopEvent e) {
    const base::SteadyTime now = clock_.steady_now();
    switch (e) {
      case LoopEvent::Shutdown: return shutdown_ready();
      case LoopEvent::Heartbeat: return now >= next_heartbeat_;
      case LoopEvent::Foreground: return in_.foreground && in_.foreground->try_recv().has_value();
      case LoopEvent::Timer: return now >= *timer_deadline_;
      case LoopEvent::OcrDone: return ocr_ready_.load();
    }
    return false;
  }

  // The first ready event, polled from a random one onwards in the order of LoopEvent; a
  // finished OCR job comes before them all.
  LoopEvent wait_event() {
    const int first = static_cast<int>(rng_() % 4);
    for (;;) {
      if (ocr_ready_.load()) return LoopEvent::OcrDone;
      for (int i = 0; i < 4; ++i) {
        const auto e = static_cast<LoopEvent>((first + i) % 4);
        if (event_ready(e)) return e;
      }
      const base::SteadyTime next = std::min(next_heartbeat_, *timer_deadline_);
      (void)clock_.wait_for(wake_, next - clock_.steady_now(), stop_);
    }
  }

  Now now() const { return Now{clock_.now(), clock_.steady_now()}; }
  std::uint64_t idle_ms() { return in_.desktop->last_input_age_ms().value_or(0); }

  void persist(const std::optional<ClosedFocusSession>& closed) {
    if (closed && in_.persist_focus) in_.persist_focus(*closed);
  }

  // The OCR worker, readied as soon as a pass finds OCR switched on.
  void start_ocr_lane() {
    ocr_lane_ = std::make_unique<OcrLane>(in_.finish_ocr, in_.warm_ocr, [this] {
      ocr_ready_.store(true);
      wake_.notify();
    });
  }

  // The items whose OCR has finished, handed on; false when the loop must end.
  bool hand_on_ocr() {
    ocr_ready_.store(false);
    for (OcrLane::Done& done : ocr_lane_->take_done()) {
      if (done.item && !hand_on(std::move(*done.item), done.frame)) return false;
    }
    return true;
  }

  void shut_down() {
    log::info(kLoopTarget, "capture loop received shutdown signal");
    if (ocr_lane_) (void)hand_on_ocr();
    const std::uint64_t idle = idle_ms();
    persist(tracker_.close(now(), idle));
  }

  void heartbeat() {
    const base::SteadyTime at = clock_.steady_now();
    while (next_heartbeat_ <= at) next_heartbeat_ += kHeartbeatPeriod;
    std::optional<BreakReminder> reminder = tracker_.heartbeat(at, idle_ms());
    if (!reminder || !in_.detector_runner) return;
    log::info(kDetectorRunnerTarget, "wellness nudge emitted",
              {log::text("app", reminder->app_name), log::display("active_secs", reminder->active_secs)});
    in_.detector_runner->raise_break_reminder(reminder->suggestion);
  }

  void debounce() {
    const base::SteadyTime first = clock_.steady_now();
    while (clock_.steady_now() - first < kDebounceMax) {
      if (!in_.foreground->recv_for(clock_, kDebounceQuiet, stop_)) break;  // quiet, closed or stopped
    }
    while (in_.foreground->try_recv()) {
    }
  }

  template <class T>
  std::optional<T> on_pool(std::move_only_function<T()> work, std::optional<base::Nanos> limit = std::nullopt) {
    return base::wait_on_pool<T>(clock_, in_.spawn_blocking, std::move(work), limit, stop_);
  }

  void trace(std::string_view message, Trigger trigger, std::vector<log::Field> more = {}) {
    more.insert(more.begin(), log::text("trigger", std::string(trigger_text(trigger))));
    log::emit(log::Level::Info, kTraceTarget, message, std::span<const log::Field>(more));
  }

  // One tick; false when the loop must end (the output channel is closed).
  bool tick(Trigger trigger) {
    const base::SteadyTime tick_start = clock_.steady_now();
    trace("tick=start", trigger);
    if (trigger == Trigger::ForegroundChange) note_foreground_change();
    if (!(settings_.setup_complete && settings_.capture_enabled)) {
      trace("tick=skipped reason=disabled", trigger,
            {log::display("setup_complete", settings_.setup_complete),
             log::display("capture_enabled", settings_.capture_enabled)});
      return true;
    }
    if (in_.desktop->session_locked()) {
      trace("tick=skipped reason=session_locked", trigger);
      return true;
    }
    const std::optional<std::uint64_t> idle = in_.desktop->last_input_age_ms();
    if (idle && *idle >= kLongIdleMs) {
      trace("tick=skipped reason=long_idle", trigger);
      return true;
    }
    if (in_.low_power && !(idle && *idle >= kActiveInputGuardMs)) {
      trace("tick=skipped reason=active_input", trigger);
      return true;
    }
    const base::SteadyTime decision = clock_.steady_now();
    guard_.prune_suppressions(decision);

    std::shared_ptr<LoopDesktop> desktop = in_.desktop;
    const std::optional<capture::ForegroundPreProbe> probe =
        on_pool<std::optional<capture::ForegroundPreProbe>>([desktop] {
          return desktop->probe();
        }).value_or(std::nullopt);
    const std::string app = probe ? probe->app_name : std::string("?");
    if (probe) {
      if (capture::privacy::is_own_process_name(probe->app_name)) {
        trace("tick=skipped reason=own_process_preuia", trigger);
        return true;
      }
      const std::string stem = lowercase_stem(probe->app_name);
      if (stem == "lockapp" || stem == "logonui") {
        trace("tick=skipped reason=lock_surface", trigger);
        return true;
      }
      if (probe->is_transient_shell) {
        trace("tick=skipped reason=transient_shell", trigger, {log::text("app", app)});
        return true;
      }
    }
    if (const std::uint64_t mark = ON_DEMAND_CAPTURE_SINCE_MS.load(); mark != 0) {
      const std::uint64_t at = in_.mark_now();
      const std::uint64_t age = at > mark ? at - mark : 0;  // a mark in the future is 0 ms old
      if (age < kOnDemandFreshMs) {
        trace("tick=skipped reason=on_demand_capture", trigger, {log::text("app", app)});
        return true;
      }
    }

    capture::CaptureDepth depth = capture::CaptureDepth::Full;
    if (probe) {
      if (guard_.skeleton_hopeless(app)) {
        trace("tick=skipped reason=skeleton_hopeless", trigger, {log::text("app", app)});
        return true;
      }
      if (const auto remaining = guard_.circuit_breaker_remaining(app, decision)) {
        depth = capture::CaptureDepth::Skeleton;
        trace("tick=degraded reason=circuit_breaker depth=skeleton", trigger,
              {log::text("app", app),
               log::display("cooldown_remaining_secs",
                            std::chrono::duration_cast<std::chrono::seconds>(*remaining).count())});
      }
      if (const auto cooldown = guard_.cooldown_remaining(app, decision)) {
        trace("tick=skipped reason=per_app_cooldown", trigger,
              {log::text("app", app), log::display("cooldown_remaining_ms", whole_ms(*cooldown))});
        return true;
      }
      guard_.note_attempt(app, decision);
    }

    const bool chromium = probe && probe->has_render_widget;
    const base::Nanos limit = std::chrono::seconds(2) +
                              (settings_.ocr_enabled ? std::chrono::seconds(1) : base::Nanos{}) +
                              (chromium ? std::chrono::seconds(2) : base::Nanos{});
    source_.skeleton_only = depth == capture::CaptureDepth::Skeleton;
    source_.ocr_allowed = settings_.ocr_enabled;
    source_.screenshots_enabled = settings_.screenshots_enabled;
    source_.defer_ocr = ocr_lane_ != nullptr;

    using CaptureResult = base::Result<std::vector<storage::ContentItem>>;
    auto job_source = std::make_shared<screenshots::ScreenCaptureSource>(source_);
    std::optional<CaptureResult> outcome;
    const base::SteadyTime capture_start = clock_.steady_now();
    {
      LoopCaptureMark mark;
      outcome = on_pool<CaptureResult>([capture = in_.capture, job_source] { return capture(*job_source); }, limit);
    }
    if (!outcome && stop_.stop_requested()) return false;  // stopping: nothing more of this tick
    const std::uint64_t latency_ms = whole_ms(clock_.steady_now() - capture_start);
    if (probe) guard_.record_outcome(app, depth, !outcome, latency_ms, chromium, clock_.steady_now());
    if (!outcome) {
      log::warn(kLoopTarget, "capture timed out, skipping",
                {log::text("app", app), log::display("timeout_ms", whole_ms(limit)),
                 log::text("depth", std::string(capture::display(depth)))});
      return true;
    }
    // The frame stays with this tick and is released at its end.
    const std::shared_ptr<const capture::WindowFrame> frame = std::move(job_source->last_frame);
    if (job_source->withheld_title_app) tracker_.withhold_title(*job_source->withheld_title_app);
    if (!*outcome) {
      log::error(kLoopTarget, "capture failed", {log::text("error", outcome->error().chain())});
    } else {
      for (storage::ContentItem& item : **outcome) {
        if (!hand_on(std::move(item), frame)) return false;
      }
      if (job_source->pending_ocr) ocr_lane_->submit({std::move(*job_source->pending_ocr), frame});
    }
    guard_.dedup_expire(clock_.steady_now());
    trace("tick=end", trigger, {log::display("tick_ms", whole_ms(clock_.steady_now() - tick_start))});
    return true;
  }

  void note_foreground_change() {
    if (in_.detector_runner && in_.detector_registry) {
      (void)in_.spawn_blocking([runner = in_.detector_runner] { runner->evaluate_foreground(); });
    }
    std::shared_ptr<LoopDesktop> desktop = in_.desktop;
    using InfoResult = base::Result<capture::ForegroundWindowInfo>;
    const std::optional<InfoResult> info = on_pool<InfoResult>([desktop] { return desktop->foreground_info(); });
    if (!info || !*info) return;
    const capture::ForegroundWindowInfo& window = **info;
    // With capture off no title is kept: the session still counts the time in the application.
    const bool capturing = settings_.setup_complete && settings_.capture_enabled;
    const std::string title = capturing ? focus_title(window.app_name, window.title, settings_.excluded_apps) : "";
    persist(tracker_.note_foreground(window.app_name, title, now(), idle_ms()));
  }

  // One returned item: dedup, its domain, the screenshot, the pipeline, the sink. False when
  // the sink's channel is closed.
  bool hand_on(storage::ContentItem item, const std::shared_ptr<const capture::WindowFrame>& frame) {
    const bool screen = item.source_type == storage::SourceType::ScreenCapture;
    const bool want_screenshot = settings_.screenshots_enabled && screen && redaction_clean(item) && frame != nullptr;
    if (guard_.dedup(item, want_screenshot, clock_.steady_now())) {
      log::debug(kLoopTarget, "dedup: skipping duplicate capture",
                 {log::text("title", item.title.value_or("")), log::display("text_len", item.text_content.size())});
      return true;
    }
    if (screen && item.app_name) tracker_.release_title(*item.app_name, item.title.value_or(""));
    if (screen && item.source_metadata.is_object()) {
      const auto domain = item.source_metadata.find("domain");
      if (domain != item.source_metadata.end() && domain->is_string()) {
        persist(tracker_.note_domain(item.app_name.value_or(""), domain->get<std::string>(), now(), idle_ms()));
      }
    }
    if (want_screenshot && in_.store_screenshot) {
      vault::ScreenshotStoreRequest request;
      request.text_captured_at = storage::content_timestamp_text(item.timestamp);
      request.app_name = item.app_name;
      request.window_title = item.title;
      request.frame = frame;
      request.min_free_disk_mb = settings_.min_free_disk_mb;
      request.max_storage_mb = settings_.max_storage_mb;
      in_.store_screenshot(std::move(request));
    }
    // The inbound pipeline reads the screen as a channel: it takes screen captures only.
    if (screen && in_.ingest) in_.ingest(item);
    if (screen && base::trim_unicode(item.text_content).empty()) {
      log::debug(kLoopTarget, "skipping empty capture (no text to persist)",
                 {log::text("app", item.app_name.value_or(""))});
      return true;
    }
    const std::string app_name = item.app_name.value_or("");
    if (in_.output->try_send(storage_sink::CapturedItem{std::move(item), settings_.user_id})) return true;
    if (in_.output->closed()) {
      log::info(kLoopTarget, "output channel closed, stopping capture loop");
      return false;
    }
    log::warn(kLoopTarget, "capture loop output channel full, dropping item", {log::text("app_name", app_name)});
    return true;
  }

  CaptureLoopInputs in_;
  base::Clock& clock_;
  std::stop_token stop_;
  std::mt19937_64 rng_;
  base::Wakeup wake_;  // nudged by the foreground and shutdown channels and by stop
  CaptureGuard guard_;
  FocusTracker tracker_;
  screenshots::ScreenCaptureSource source_;
  LoopSettings settings_;
  base::SteadyTime next_heartbeat_{};
  std::optional<base::SteadyTime> timer_deadline_;
  std::chrono::seconds interval_{0};
  std::atomic<bool> ocr_ready_{false};  // set by the OCR worker, cleared by the loop
  std::unique_ptr<OcrLane> ocr_lane_;   // before wake_ goes: its worker nudges it
};

}  // namespace

void run_capture_loop(CaptureLoopInputs inputs, std::stop_token stop) {
  std::shared_ptr<storage_sink::CaptureChannel> output = inputs.output;
  {
    LoopRunner runner(std::move(inputs), std::move(stop));
    runner.run();
  }
  // The loop is the channel's only sender: the sink ends once it has drained it.
  if (output) output->close();
}

}  // namespace vantlecor::capture_loop
