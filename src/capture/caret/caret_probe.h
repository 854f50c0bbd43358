// Whether a window has an editable field with a text caret: the text selection of a Chromium
// page's elements, else the caret of the window's GUI thread, answered within 800 ms. Each
// probe makes and drops its own automation instance; nothing is shared between calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "base/clock.h"
#include "base/thread_pool.h"
#include "platform/accessibility_tree.h"
#include "platform/desktop_port.h"

namespace vantlecor::capture::caret {

inline constexpr std::chrono::milliseconds kCaretProbeLimit{800};
inline constexpr std::size_t kCaretSearchElements = 30;
inline constexpr std::size_t kCaretChildrenPerElement = 50;

struct CaretPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const CaretPoint&) const = default;
};

// Runs `locate_caret_point` on `pool` and waits at most 800 ms on `clock`: true when a point
// was found in time. A job past the limit runs to its end and its answer is dropped, so
// `service` and `desktop` must outlive it (they live as long as the program).
bool has_text_caret(base::ThreadPool& pool, base::Clock& clock, platform::AccessibilityService& service,
                    platform::DesktopPort& desktop, platform::WindowId window);

// The caret's screen point; blocking.
std::optional<CaretPoint> locate_caret_point(platform::AccessibilityService& service, platform::DesktopPort& desktop,
                                             platform::WindowId window);

// The left edge and vertical middle of the element's first selection range.
std::optional<CaretPoint> text_selection_point(platform::Element& element);

// Appends the element's first child and following siblings, 50 at most.
void queue_child_elements(platform::TreeWalker& walker, const platform::ElementRef& element,
                          std::deque<platform::ElementRef>& queue);

}  // namespace vantlecor::capture::caret
