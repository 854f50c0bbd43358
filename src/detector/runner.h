// The detector runner: the one long-lived object through which detectors reach the user. On
// every foreground change the capture loop starts its focus pass on the blocking pool: the
// foreground window read, own windows skipped, a browser's address read (at most once per
// window every 30 s), the context handed to the registry, and what survives shown in the
// toast. It keeps the pending suggestion the toast page reads, and sends the cloud a report
// of each toast decision.
//
// Locks: the desktop handles behind desktop_mutex_ (swapped once by the capture start); the
// address cache behind its own poisonable mutex, never held while the accessibility tree is
// walked; the registry's lock inside the registry. Passes may overlap.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/poison_lock.h"
#include "base/result.h"
#include "capture_loop/loop.h"
#include "detector/registry.h"
#include "inbound/actionable.h"
#include "platform/accessibility_tree.h"
#include "platform/desktop_port.h"

namespace vantlecor::platform {
class Shell;
}
namespace vantlecor::vault {
class VaultRegistry;
}

namespace vantlecor::detector {

inline constexpr std::chrono::seconds kAddressReuse{30};
inline constexpr std::chrono::seconds kAddressForget{300};
inline constexpr std::chrono::seconds kToastReportTimeout{10};
inline constexpr std::string_view kToastEventsPath = "/api/sidekick/toast-events";

// Where a toast-event report goes: the cloud base address to use and the stored session.
struct CloudRoute {
  std::string base_url;
  std::string token;
};

struct RunnerOptions {
  platform::Shell* shell = nullptr;
  base::Clock* clock = &base::real_clock();
  // The recording slot, tried without waiting: true while a recording runs, false when none
  // does, none when the slot is busy. Empty while no slot is registered: no recording.
  std::function<std::optional<bool>()> recording;
  std::function<bool()> speech_model_installed;
  // The route of a toast-event report; none: no report is sent (no vault, cloud AI off, no
  // stored session).
  std::function<std::optional<CloudRoute>()> cloud_route;
  // Runs a detached task; empty: the blocking pool.
  std::function<void(std::move_only_function<void()>)> spawn;
  std::uint32_t own_process_id = 0;  // 0: this process
};

class DetectorRunner final : public capture_loop::DetectorRunner {
 public:
  DetectorRunner(std::shared_ptr<DetectorRegistry> registry, std::shared_ptr<inbound::PendingSuggestionSlot> pending,
                 RunnerOptions options);

  // The desktop the focus pass reads, given by the capture start once it has a display.
  void attach_desktop(std::shared_ptr<platform::DesktopPort> port,
                      std::shared_ptr<platform::AccessibilityService> accessibility);

  DetectorRegistry& registry() { return *registry_; }
  inbound::PendingSuggestionSlot& pending() { return *pending_; }

  // The focus pass; blocking, on a pool thread. Never fails (a poisoned registry is logged).
  void run_focus_pass();
  void detector_emit_suggestion(const Suggestion& suggestion);
  // Starts the toast-event report as a detached task and returns at once.
  void report_toast_event(std::string_view detector_id, std::string_view outcome, double confidence);

  void evaluate_foreground() override { run_focus_pass(); }
  // The wellness nudge goes out like any other suggestion.
  void raise_break_reminder(const Suggestion& suggestion) override { detector_emit_suggestion(suggestion); }

 private:
  struct CachedAddress {
    std::optional<std::string> address;
    base::SteadyTime read_at;
  };
  std::optional<std::string> browser_address(platform::DesktopPort& port, platform::AccessibilityService* accessibility,
                                             platform::WindowId window);

  std::shared_ptr<DetectorRegistry> registry_;
  std::shared_ptr<inbound::PendingSuggestionSlot> pending_;
  RunnerOptions options_;
  std::mutex desktop_mutex_;
  std::shared_ptr<platform::DesktopPort> port_;                    // guarded by desktop_mutex_
  std::shared_ptr<platform::AccessibilityService> accessibility_;  // guarded by desktop_mutex_
  base::Poisonable<std::map<platform::WindowId, CachedAddress>> addresses_;
};

// The report's route: a mounted vault with cloud AI on and a stored session token, the
// configured base address through the allowlist; none otherwise.
std::optional<CloudRoute> toast_report_route(const vault::VaultRegistry& registry,
                                             const std::function<std::optional<std::string>()>& stored_jwt);

// {"detectorId", "outcome", "confidenceScore" (null when not finite), "firedAtUtc" (RFC 3339)}.
std::string toast_event_body(std::string_view detector_id, std::string_view outcome, double confidence,
                             base::SystemTime now);
// The report itself: one POST with the session as bearer, 10 s for the whole exchange, the
// answer and any error discarded. Blocking.
void send_toast_event(const CloudRoute& route, std::string_view detector_id, std::string_view outcome,
                      double confidence, base::SystemTime now);

}  // namespace vantlecor::detector
