#include "capture/privacy/password_field.h"

#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <utility>

#include "base/log.h"

namespace vantlecor::capture::privacy {
namespace {

constexpr std::string_view kPwTraceTarget = "capture::trace";
constexpr std::chrono::seconds kPwMemoFresh{60};

struct PwVerdict {
  base::SteadyTime at;
  bool detected = false;
};
// This thread's verdicts by (application, title); released when the thread ends.
thread_local std::map<std::pair<std::string, std::string>, PwVerdict> pw_memo;

platform::Condition pw_visible_password_condition() {
  return platform::Condition::all_of({platform::Condition::equals(platform::Property::IsPassword, true),
                                      platform::Condition::equals(platform::Property::IsOffscreen, false)});
}

PasswordScanOutcome pw_outcome(std::size_t matches) {
  return matches > 0 ? PasswordScanOutcome::Found : PasswordScanOutcome::NotFound;
}

// FindAll of the visible-password condition below `from`, logged under `event`.
PasswordScanOutcome pw_query(platform::AccessibilityTree& tree, const platform::ElementRef& from, std::string_view app,
                             std::string_view event, std::string_view error_event) {
  auto found = tree.find_all(from, platform::TreeScope::Descendants, pw_visible_password_condition());
  if (!found) {
    log::info(kPwTraceTarget, error_event,
              {log::text("app", std::string(app)), log::text("error", found.error().message)});
    return PasswordScanOutcome::Inconclusive;
  }
  log::info(kPwTraceTarget, event, {log::text("app", std::string(app)), log::display("matches", found->size())});
  return pw_outcome(found->size());
}

PasswordScanOutcome pw_native_query(platform::AccessibilityTree* tree, const CaptureGateContext& context) {
  if (tree == nullptr || !context.root) return PasswordScanOutcome::Inconclusive;
  return pw_query(*tree, context.root, context.app_name, "pw_scan=native", "pw_scan=native_error");
}

PasswordScanOutcome pw_document_query(platform::AccessibilityTree* tree, const CaptureGateContext& context) {
  if (tree == nullptr || !context.root) return PasswordScanOutcome::Inconclusive;
  const auto document =
      tree->find_first(context.root, platform::TreeScope::Descendants,
                       platform::Condition::equals(platform::Property::ControlType,
                                                   static_cast<std::int32_t>(platform::ControlType::Document)));
  if (!document || !*document) return PasswordScanOutcome::Inconclusive;
  return pw_query(*tree, **document, context.app_name, "pw_scan=webview2_document", "pw_scan=webview2_document_error");
}

// A cached boolean property: true, false, or none when it cannot be read as a boolean.
std::optional<bool> pw_cached_bool(const platform::ElementRef& element, platform::Property property) {
  auto value = element->cached(property);
  if (!value) return std::nullopt;
  if (const auto* b = std::get_if<bool>(&*value)) return *b;
  return std::nullopt;
}

std::int32_t pw_cached_control_type(const platform::ElementRef& element) {
  auto value = element->cached(platform::Property::ControlType);
  if (!value) return -1;
  const auto* type = std::get_if<std::int32_t>(&*value);
  return type == nullptr ? -1 : *type;
}

// True (and logged) when the element is a password field on screen.
bool pw_is_visible_password(const platform::ElementRef& element, std::string_view app, std::uint32_t depth) {
  if (!pw_cached_bool(element, platform::Property::IsPassword).value_or(false)) return false;
  const auto offscreen = pw_cached_bool(element, platform::Property::IsOffscreen);
  const bool on_screen = offscreen != true;
  log::info(kPwTraceTarget, "pw_scan=password_node",
            {log::text("app", std::string(app)), log::display("control_type", pw_cached_control_type(element)),
             log::display("is_offscreen", offscreen ? (*offscreen ? "true" : "false") : "unknown"),
             log::display("on_screen", on_screen), log::display("depth", depth)});
  return on_screen;
}

void pw_log_time_budget(std::string_view app, std::uint64_t visited, std::uint64_t elapsed_ms) {
  log::info(
      kPwTraceTarget, "pw_scan=inconclusive reason=time_budget",
      {log::text("app", std::string(app)), log::display("visited", visited), log::display("elapsed_ms", elapsed_ms)});
}

}  // namespace

PasswordScanOutcome password_walk(platform::AccessibilityTree* tree, const CaptureGateContext& context,
                                  const PasswordScanBudget& budget, base::Clock& clock) {
  const base::SteadyTime start = clock.steady_now();
  if (tree == nullptr || !context.root) return PasswordScanOutcome::Inconclusive;
  auto walker = tree->content_view_walker();
  if (!walker) return PasswordScanOutcome::Inconclusive;
  auto cache = tree->cache_request(
      {platform::Property::IsPassword, platform::Property::IsOffscreen, platform::Property::ControlType});
  if (!cache) return PasswordScanOutcome::Inconclusive;

  const auto over_budget = [&](std::uint64_t elapsed) {
    return static_cast<unsigned __int128>(elapsed) > budget.time_budget_ms;
  };
  std::deque<std::pair<platform::ElementRef, std::uint32_t>> queue;
  queue.emplace_back(context.root, 0);
  std::uint64_t visited = 0;
  while (!queue.empty()) {
    auto [element, depth] = std::move(queue.front());
    queue.pop_front();
    if (const auto elapsed = base::whole_ms_since(clock, start); over_budget(elapsed)) {
      pw_log_time_budget(context.app_name, visited, elapsed);
      return PasswordScanOutcome::Inconclusive;
    }
    if (visited >= budget.element_cap) {
      log::info(kPwTraceTarget, "pw_scan=inconclusive reason=node_cap",
                {log::text("app", std::string(context.app_name)), log::display("visited", visited)});
      return PasswordScanOutcome::Inconclusive;
    }
    ++visited;
    if (depth > 0 && pw_is_visible_password(element, context.app_name, depth)) return PasswordScanOutcome::Found;
    if (depth >= budget.depth_cap) continue;
    auto child = (*walker)->first_child(element, &*cache);
    if (!child || !*child) continue;
    platform::ElementRef last = **child;
    queue.emplace_back(last, depth + 1);
    while (true) {
      if (const auto elapsed = base::whole_ms_since(clock, start); over_budget(elapsed)) {
        pw_log_time_budget(context.app_name, visited, elapsed);
        return PasswordScanOutcome::Inconclusive;
      }
      auto sibling = (*walker)->next_sibling(last, &*cache);
      if (!sibling || !*sibling) break;
      last = **sibling;
      queue.emplace_back(last, depth + 1);
    }
  }
  return PasswordScanOutcome::NotFound;
}

PasswordScanOutcome PasswordFieldGate::scan(const CaptureGateContext& context) {
  if (context.chromium_gated) return pw_document_query(tree_, context);
  if (context.qt_window) return password_walk(tree_, context, budget_, clock_);
  const auto native = pw_native_query(tree_, context);
  if (native == PasswordScanOutcome::Inconclusive && context.has_render_widget) {
    return password_walk(tree_, context, budget_, clock_);
  }
  return native;
}

std::optional<CaptureSkipReason> PasswordFieldGate::check(const CaptureGateContext& context) {
  auto key = std::make_pair(std::string(context.app_name), std::string(context.window_title));
  if (const auto it = pw_memo.find(key); it != pw_memo.end()) {
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(clock_.steady_now() - it->second.at);
    if (age < kPwMemoFresh) {
      if (it->second.detected) return skip::PasswordFieldDetected{};
      return std::nullopt;
    }
  }
  const auto outcome = scan(context);
  if (outcome == PasswordScanOutcome::Inconclusive) return skip::PasswordFieldDetected{};
  const bool detected = outcome == PasswordScanOutcome::Found;
  pw_memo[std::move(key)] = PwVerdict{clock_.steady_now(), detected};
  if (detected) return skip::PasswordFieldDetected{};
  return std::nullopt;
}

}  // namespace vantlecor::capture::privacy
