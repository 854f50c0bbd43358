#include "capture/browser_url.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <chrono>
#include <cstdint>
#include <deque>

#include "base/log.h"
#include "base/text.h"

namespace vantlecor::capture {
namespace {

constexpr std::string_view kUrlTraceTarget = "capture::trace";
constexpr std::uint64_t kUrlWalkBudgetMs = 400;
constexpr std::uint32_t kUrlWalkMaxVisited = 160;
constexpr std::uint32_t kUrlWalkDescendMaxDepth = 9;

bool url_has_white_space(std::string_view text) {
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(text.size());
  while (i < n) {
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, n, c);
    if (c >= 0 && u_isUWhiteSpace(c)) return true;
  }
  return false;
}

bool url_label_ok(std::string_view label) {
  if (label.empty() || label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::int32_t> url_cached_control_type(const platform::ElementRef& element) {
  auto value = element->cached(platform::Property::ControlType);
  if (!value) return std::nullopt;
  if (const auto* type = std::get_if<std::int32_t>(&*value)) return *type;
  return std::nullopt;
}

bool url_is_control(std::optional<std::int32_t> type, platform::ControlType wanted) {
  return type && *type == static_cast<std::int32_t>(wanted);
}

// Counters of one walk, logged on a miss.
struct UrlWalkCounters {
  std::uint32_t visited = 0;
  std::uint32_t max_depth_seen = 0;
  std::uint32_t candidates_seen = 0;
};

void url_log_miss(const UrlWalkCounters& c, std::uint64_t elapsed_ms) {
  log::info(kUrlTraceTarget, "phase=url_walk_miss",
            {log::display("visited", c.visited), log::display("max_depth_seen", c.max_depth_seen),
             log::display("candidates_seen", c.candidates_seen), log::display("elapsed_ms", elapsed_ms)});
}

// The address an edit or combo box holds, if its cached value is one.
std::optional<std::string> url_candidate_address(const platform::ElementRef& element) {
  auto value = element->cached(platform::Property::Value);
  if (!value) return std::nullopt;
  const auto* text = std::get_if<std::string>(&*value);
  if (text == nullptr) return std::nullopt;
  return normalize_address_text(*text);
}

}  // namespace

std::optional<platform::WindowId> find_render_widget_child(platform::DesktopPort& port, platform::WindowId window) {
  for (const auto& child : port.child_windows(window)) {
    if (child.visible && child.class_name && *child.class_name == kRenderWidgetClass) return child.id;
  }
  return std::nullopt;
}

bool has_chromium_widget_child(platform::DesktopPort& port, platform::WindowId window) {
  for (const auto& child : port.child_windows(window)) {
    if (child.class_name && child.class_name->size() > 15 && child.class_name->starts_with(kChromiumWidgetPrefix)) {
      return true;
    }
  }
  return false;
}

bool is_qt_window(platform::DesktopPort& port, platform::WindowId window) {
  const auto name = port.window_class(window);
  if (!name || name->size() < 3) return false;
  const char third = (*name)[2];
  return name->starts_with("Qt") && third >= '0' && third <= '9' && name->find("QWindow") != std::string::npos;
}

WindowClassFacts probe_window_classes(platform::DesktopPort& port, platform::WindowId window) {
  WindowClassFacts facts;
  facts.has_render_widget = find_render_widget_child(port, window).has_value();
  facts.chromium_gated = !facts.has_render_widget && has_chromium_widget_child(port, window);
  facts.qt_window = is_qt_window(port, window);
  return facts;
}

std::optional<std::string> normalize_address_text(std::string_view text) {
  const std::string_view trimmed = base::trim_unicode(text);
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.starts_with("https://") || trimmed.starts_with("http://")) return std::string(trimmed);
  std::string_view host = trimmed.substr(0, trimmed.find_first_of("/?"));
  host = host.substr(0, host.find(':'));
  if (host.empty() || url_has_white_space(host)) return std::nullopt;
  std::size_t labels = 0;
  for (std::size_t start = 0;;) {
    const std::size_t dot = host.find('.', start);
    if (!url_label_ok(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start))) {
      return std::nullopt;
    }
    ++labels;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (labels < 2) return std::nullopt;
  return "https://" + std::string(trimmed);
}

std::optional<std::string> browser_url_walk(platform::AccessibilityTree& tree, platform::DesktopPort& port,
                                            platform::WindowId window, base::Clock& clock) {
  const base::SteadyTime start = clock.steady_now();
  auto root = tree.element_from_window(window);
  if (!root) return std::nullopt;
  const bool render = find_render_widget_child(port, window).has_value();
  auto walker = tree.control_view_walker();
  if (!walker) return std::nullopt;
  auto cache = tree.cache_request({platform::Property::ControlType, platform::Property::Value});
  if (!cache) return std::nullopt;

  UrlWalkCounters counters;
  std::deque<std::pair<platform::ElementRef, std::uint32_t>> queue;
  queue.emplace_back(std::move(*root), 0);
  const auto over_budget = [&] { return base::whole_ms_since(clock, start) > kUrlWalkBudgetMs; };
  while (!queue.empty()) {
    auto [element, depth] = std::move(queue.front());
    queue.pop_front();
    if (over_budget() || counters.visited > kUrlWalkMaxVisited - 1) break;
    ++counters.visited;
    counters.max_depth_seen = std::max(counters.max_depth_seen, depth);
    const auto type = url_cached_control_type(element);
    if (depth > 0 &&
        (url_is_control(type, platform::ControlType::ComboBox) || url_is_control(type, platform::ControlType::Edit))) {
      ++counters.candidates_seen;
      if (auto address = url_candidate_address(element)) return address;
    }
    if (depth > kUrlWalkDescendMaxDepth || (render && url_is_control(type, platform::ControlType::Document))) {
      continue;
    }
    auto child = (*walker)->first_child(element, &*cache);
    if (!child || !*child) continue;
    platform::ElementRef last = **child;
    queue.emplace_back(last, depth + 1);
    bool stopped = false;
    while (true) {
      if (over_budget()) {
        stopped = true;
        break;
      }
      auto sibling = (*walker)->next_sibling(last, &*cache);
      if (!sibling || !*sibling) break;
      last = **sibling;
      queue.emplace_back(last, depth + 1);
    }
    if (stopped) break;
  }
  url_log_miss(counters, base::whole_ms_since(clock, start));
  return std::nullopt;
}

}  // namespace vantlecor::capture
