#include "capture/caret/caret_probe.h"

#include <cmath>
#include <limits>
#include <memory>

#include "base/channel.h"
#include "capture/automation_slot.h"
#include "capture/browser_url.h"

namespace vantlecor::capture::caret {
namespace {

// Truncated toward zero, saturated at the 32-bit limits; not-a-number reads as 0.
std::int32_t cp_to_int32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(value);
}

// The first element below `root`, breadth first (30 examined at most), whose selection
// gives a point; elements with a TextPattern end their branch.
std::optional<CaretPoint> cp_search(platform::AccessibilityTree& automation, const platform::ElementRef& root) {
  auto walker = automation.control_view_walker();
  if (!walker) return std::nullopt;
  std::deque<platform::ElementRef> queue;
  queue_child_elements(**walker, root, queue);
  for (std::size_t examined = 0; !queue.empty() && examined < kCaretSearchElements; ++examined) {
    platform::ElementRef element = std::move(queue.front());
    queue.pop_front();
    auto pattern = element->current_text_pattern();
    if (!pattern || !*pattern) {
      queue_child_elements(**walker, element, queue);
      continue;
    }
    if (auto point = text_selection_point(*element)) return point;
  }
  return std::nullopt;
}

std::optional<CaretPoint> cp_page_selection(platform::AccessibilityService& service, platform::WindowId window) {
  auto automation = create_automation_instance(service);
  if (!automation) return std::nullopt;
  auto root = (*automation)->element_from_window(window);
  if (!root) return std::nullopt;
  if (auto point = text_selection_point(**root)) return point;
  return cp_search(**automation, *root);
}

std::optional<CaretPoint> cp_gui_caret(platform::DesktopPort& desktop, platform::WindowId window) {
  auto caret = desktop.gui_thread_caret(window);
  if (!caret || caret->window == platform::kNoWindow || caret->rect == platform::ScreenRect{}) return std::nullopt;
  const platform::ScreenPoint client{caret->rect.right, (caret->rect.top + caret->rect.bottom) / 2};
  auto screen = desktop.client_to_screen(caret->window, client);
  if (!screen) return std::nullopt;
  return CaretPoint{screen->x, screen->y};
}

}  // namespace

bool has_text_caret(base::ThreadPool& pool, base::Clock& clock, platform::AccessibilityService& service,
                    platform::DesktopPort& desktop, platform::WindowId window) {
  auto answer = std::make_shared<base::Channel<bool>>(1);
  const bool queued = pool.post([answer, &service, &desktop, window] {
    answer->try_send(locate_caret_point(service, desktop, window).has_value());
  });
  if (!queued) return false;
  return answer->recv_for(clock, kCaretProbeLimit).value_or(false);
}

std::optional<CaretPoint> locate_caret_point(platform::AccessibilityService& service, platform::DesktopPort& desktop,
                                             platform::WindowId window) {
  if (find_render_widget_child(desktop, window)) {
    if (auto point = cp_page_selection(service, window)) return point;
  }
  return cp_gui_caret(desktop, window);
}

std::optional<CaretPoint> text_selection_point(platform::Element& element) {
  auto pattern = element.current_text_pattern();
  if (!pattern || !*pattern) return std::nullopt;
  auto selection = (*pattern)->selection();
  if (!selection || selection->empty()) return std::nullopt;
  auto rects = selection->front()->bounding_rectangles();
  if (!rects || rects->size() < 4) return std::nullopt;
  const CaretPoint point{cp_to_int32((*rects)[0]), cp_to_int32((*rects)[1] + (*rects)[3] / 2)};
  if (point.x <= 0 && point.y <= 0) return std::nullopt;
  return point;
}

void queue_child_elements(platform::TreeWalker& walker, const platform::ElementRef& element,
                          std::deque<platform::ElementRef>& queue) {
  auto child = walker.first_child(element, nullptr);
  for (std::size_t n = 0; n < kCaretChildrenPerElement && child && *child; ++n) {
    platform::ElementRef current = std::move(**child);
    queue.push_back(current);
    if (n + 1 < kCaretChildrenPerElement) child = walker.next_sibling(current, nullptr);
  }
}

}  // namespace vantlecor::capture::caret
