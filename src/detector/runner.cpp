#include "detector/runner.h"

#include <unistd.h>

#include <cmath>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "base/thread_pool.h"
#include "base/time.h"
#include "capture/automation_slot.h"
#include "capture/browser_url.h"
#include "capture/foreground.h"
#include "capture/privacy/app_names.h"
#include "config/cloud_address.h"
#include "detector/suggest.h"
#include "net/cloud_request.h"
#include "vault/registry.h"
#include "vault/settings_handle.h"

namespace vantlecor::detector {
DetectorRunner::DetectorRunner(std::shared_ptr<DetectorRegistry> registry,
                               std::shared_ptr<inbound::PendingSuggestionSlot> pending, RunnerOptions options)
    : registry_(std::move(registry)), pending_(std::move(pending)), options_(std::move(options)) {
  if (options_.own_process_id == 0) options_.own_process_id = static_cast<std::uint32_t>(::getpid());
  if (!options_.spawn) {
    options_.spawn = [](std::move_only_function<void()> task) { (void)base::blocking_pool().post(std::move(task)); };
  }
}

void DetectorRunner::attach_desktop(std::shared_ptr<platform::DesktopPort> port,
                                    std::shared_ptr<platform::AccessibilityService> accessibility) {
  std::lock_guard lock(desktop_mutex_);
  port_ = std::move(port);
  accessibility_ = std::move(accessibility);
}

std::optional<std::string> DetectorRunner::browser_address(platform::DesktopPort& port,
                                                           platform::AccessibilityService* accessibility,
                                                           platform::WindowId window) {
  {
    auto cache = addresses_.lock();
    if (!cache.poisoned()) {
      const base::SteadyTime now = options_.clock->steady_now();
      std::erase_if(*cache,
                    [&](const auto& e) { return age_seconds(now, e.second.read_at) >= kAddressForget.count(); });
      if (auto it = cache->find(window);
          it != cache->end() && age_seconds(now, it->second.read_at) < kAddressReuse.count()) {
        return it->second.address;
      }
    }
  }
  std::optional<std::string> address;
  if (accessibility != nullptr) {
    if (auto tree = capture::uia_automation_for_thread(*accessibility)) {
      address = capture::browser_url_walk(**tree, port, window, *options_.clock);
    }
  }
  auto cache = addresses_.lock();
  if (!cache.poisoned()) cache->insert_or_assign(window, CachedAddress{address, options_.clock->steady_now()});
  return address;
}

void DetectorRunner::run_focus_pass() {
  std::shared_ptr<platform::DesktopPort> port;
  std::shared_ptr<platform::AccessibilityService> accessibility;
  {
    std::lock_guard lock(desktop_mutex_);
    port = port_;
    accessibility = accessibility_;
  }
  if (!port) return;  // no display
  auto info = capture::capture_foreground_info(*port);
  if (!info) return;
  if (base::ascii_lower(info->app_name).starts_with("vantlecor")) return;
  if (port->window_process_id(info->hwnd) == options_.own_process_id) return;

  FocusContext context;
  context.app = info->app_name;
  context.title = info->title;
  if (capture::privacy::is_browser_app(info->app_name)) {
    context.url = browser_address(*port, accessibility.get(), info->hwnd);
  }
  context.recording = options_.recording ? options_.recording().value_or(false) : false;
  context.speech_model_installed = options_.speech_model_installed && options_.speech_model_installed();
  log::debug(kRunnerTarget, "detector evaluating focus context",
             {log::text("app", context.app), log::text("title", context.title),
              log::text("url", context.url.value_or("")), log::display("recording", context.recording)});

  auto raised = registry_->evaluate_focus(context);
  if (!raised) {
    log::warn(kRunnerTarget, raised.error().message);
    return;
  }
  if (raised->empty()) {
    log::trace(kRunnerTarget, "no detector matched");
    return;
  }
  for (const Suggestion& s : *raised) detector_emit_suggestion(s);
}

void DetectorRunner::detector_emit_suggestion(const Suggestion& suggestion) {
  detector::detector_emit_suggestion(*options_.shell, *pending_, suggestion);
}

void DetectorRunner::report_toast_event(std::string_view detector_id, std::string_view outcome, double confidence) {
  options_.spawn([route = options_.cloud_route, clock = options_.clock, id = std::string(detector_id),
                  outcome = std::string(outcome), confidence] {
    if (!route) return;
    const std::optional<CloudRoute> to = route();
    if (!to) return;
    send_toast_event(*to, id, outcome, confidence, clock->now());
  });
}

std::optional<CloudRoute> toast_report_route(const vault::VaultRegistry& registry,
                                             const std::function<std::optional<std::string>()>& stored_jwt) {
  const std::optional<vault::MountedVault> mounted = vault::vault_active_snapshot(registry);
  if (!mounted || !mounted->config) return std::nullopt;
  const auto [enabled, configured] = mounted->config->read([](const config::Config& c) {
    return std::pair{c.cloud_inference.enabled, c.cloud_inference.api_base_url};
  });
  if (!enabled) return std::nullopt;
  std::optional<std::string> token = stored_jwt ? stored_jwt() : std::nullopt;
  if (!token) return std::nullopt;
  return CloudRoute{config::cloud_call_base_url(configured), std::move(*token)};
}

std::string toast_event_body(std::string_view detector_id, std::string_view outcome, double confidence,
                             base::SystemTime now) {
  base::OrderedJson body = base::OrderedJson::object();
  body["detectorId"] = base::utf8_lossy(detector_id);
  body["outcome"] = base::utf8_lossy(outcome);
  body["confidenceScore"] = std::isfinite(confidence) ? base::OrderedJson(confidence) : base::OrderedJson(nullptr);
  body["firedAtUtc"] = base::format_rfc3339(now, base::Fraction::Micros);
  return base::compact(body);
}

void send_toast_event(const CloudRoute& route, std::string_view detector_id, std::string_view outcome,
                      double confidence, base::SystemTime now) {
  auto client = net::cloud_client(kToastReportTimeout);
  if (!client) return;
  net::HttpRequest request = net::json_post(net::cloud_url(route.base_url, kToastEventsPath),
                                            toast_event_body(detector_id, outcome, confidence, now));
  request.headers.push_back({"Authorization", "Bearer " + route.token});
  (void)(*client)->send(std::move(request));
}

}  // namespace vantlecor::detector
