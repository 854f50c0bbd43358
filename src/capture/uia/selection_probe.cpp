#include "capture/uia/selection_probe.h"

#include <chrono>
#include <deque>

#include "base/log.h"
#include "base/text.h"
#include "capture/uia/text_limits.h"

namespace vantlecor::capture::uia {
namespace {

constexpr std::string_view kSelTraceTarget = "capture::trace";
constexpr std::string_view kSelDetailTarget = "capture::trace::selection";

std::chrono::milliseconds sel_budget(PasswordScanProfile profile) {
  return profile == PasswordScanProfile::Thorough ? std::chrono::milliseconds(1500) : std::chrono::milliseconds(500);
}

// The element's keyboard focus; true when it cannot be read.
bool sel_has_focus(platform::Element& element) {
  auto value = element.current(platform::Property::HasKeyboardFocus);
  if (!value) return true;
  const auto* b = std::get_if<bool>(&*value);
  return b == nullptr || *b;
}

std::string sel_name(platform::Element& element) {
  auto value = element.current(platform::Property::Name);
  if (!value) return {};
  const auto* s = std::get_if<std::string>(&*value);
  return s == nullptr ? std::string() : truncate_bytes_60(*s);
}

// The selection of the element's current TextPattern; `has_pattern` tells whether it has one.
std::optional<std::string> sel_of_element(platform::Element& element, bool& has_pattern) {
  auto pattern = element.current_text_pattern();
  has_pattern = pattern && *pattern;
  if (!has_pattern) return std::nullopt;
  return read_selection_text(**pattern);
}

}  // namespace

std::optional<ProbedSelection> probe_selection(platform::AccessibilityTree& automation,
                                               const platform::ElementRef& window_element, PasswordScanProfile profile,
                                               base::Clock& clock) {
  const base::SteadyTime start = clock.steady_now();
  const auto budget = sel_budget(profile);
  const base::SteadyTime deadline = start + budget;
  bool has_pattern = false;
  if (auto text = sel_of_element(*window_element, has_pattern)) {
    log::debug(kSelDetailTarget, "probe_selection: TextPattern on root, selection found");
    return ProbedSelection{std::move(*text), sel_has_focus(*window_element)};
  }
  auto walker = automation.control_view_walker();
  if (!walker) return std::nullopt;
  auto first = children_before_deadline(**walker, window_element, deadline, clock);
  std::deque<platform::ElementRef> queue(first.begin(), first.end());
  std::size_t visited = 0;
  while (!queue.empty()) {
    platform::ElementRef element = std::move(queue.front());
    queue.pop_front();
    if (clock.steady_now() > deadline) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - start);
      log::info(kSelTraceTarget, "probe_selection: over time budget, giving up",
                {log::display("visited", visited), log::display("elapsed_ms", elapsed.count()),
                 log::display("budget_ms", budget.count())});
      return std::nullopt;
    }
    if (++visited > kMaxSelectionProbeNodes) {
      log::debug(kSelDetailTarget, "probe_selection: hit MAX_SELECTION_PROBE_NODES, giving up",
                 {log::display("visited", visited)});
      return std::nullopt;
    }
    if (auto text = sel_of_element(*element, has_pattern)) {
      const bool focused = sel_has_focus(*element);
      log::debug(kSelDetailTarget, "probe_selection: found selection in subtree",
                 {log::display("visited", visited), log::text("element_name", sel_name(*element)),
                  log::display("selection_len", text->size()), log::display("in_focused", focused)});
      return ProbedSelection{std::move(*text), focused};
    }
    if (has_pattern) continue;  // a text control without a selection ends its branch
    for (auto& child : children_before_deadline(**walker, element, deadline, clock)) queue.push_back(std::move(child));
  }
  log::debug(kSelDetailTarget, "probe_selection: exhausted subtree without finding selection",
             {log::display("visited", visited)});
  return std::nullopt;
}

std::optional<std::string> read_selection_text(platform::TextPattern& pattern) {
  auto ranges = pattern.selection();
  if (!ranges) return std::nullopt;
  std::string joined;
  for (auto& range : *ranges) {
    if (joined.size() > kSelectionMaxBytes - 1) break;
    auto text = range->text(static_cast<std::int32_t>(kSelectionMaxBytes));
    if (!text) continue;
    const std::string_view trimmed = base::trim_unicode(*text);
    if (trimmed.empty()) continue;
    if (!joined.empty()) joined += ' ';
    if (!append_within(joined, trimmed, kSelectionMaxBytes)) break;
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

std::vector<platform::ElementRef> children_before_deadline(platform::TreeWalker& walker,
                                                           const platform::ElementRef& element,
                                                           base::SteadyTime deadline, base::Clock& clock) {
  std::vector<platform::ElementRef> children;
  auto first = walker.first_child(element, nullptr);
  if (!first || !*first) return children;
  children.push_back(std::move(**first));
  while (children.size() < kChildrenPerElement) {
    if (clock.steady_now() > deadline) break;
    auto next = walker.next_sibling(children.back(), nullptr);
    if (!next || !*next) break;
    children.push_back(std::move(**next));
  }
  return children;
}

std::string truncate_bytes_60(std::string_view text) {
  std::string out(base::truncate_utf8(text, 60));
  if (out.size() < text.size()) out += "\u2026";
  return out;
}

}  // namespace vantlecor::capture::uia
