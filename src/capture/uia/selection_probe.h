// What text is selected in a window: its window element's TextPattern selection, else the
// first selection a budgeted breadth-first search of the control view meets. Stateless; runs
// on the capture worker thread with that thread's automation instance.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "capture/types.h"
#include "platform/accessibility_tree.h"

namespace vantlecor::capture::uia {

inline constexpr std::size_t kMaxSelectionProbeNodes = 30;
inline constexpr std::size_t kSelectionMaxBytes = 16000;
inline constexpr std::size_t kChildrenPerElement = 50;

struct ProbedSelection {
  std::string text;              // never empty, at most 16000 bytes
  bool in_focused_field = true;  // true as well when focus cannot be read
};

// The selection within 1500 ms (Thorough) or 500 ms (Ambient); none on any failure, on
// running out of time or nodes, and when nothing is selected.
std::optional<ProbedSelection> probe_selection(platform::AccessibilityTree& automation,
                                               const platform::ElementRef& window_element, PasswordScanProfile profile,
                                               base::Clock& clock);

// The trimmed texts of the selection's ranges joined by single spaces, within 16000 bytes.
std::optional<std::string> read_selection_text(platform::TextPattern& pattern);

// The element's first child and following siblings (50 at most), stopping once `deadline`
// has passed; the first child is fetched whatever the time.
std::vector<platform::ElementRef> children_before_deadline(platform::TreeWalker& walker,
                                                           const platform::ElementRef& element,
                                                           base::SteadyTime deadline, base::Clock& clock);

// At most 60 bytes of `text`, cut at a character boundary, with "…" when anything was cut.
std::string truncate_bytes_60(std::string_view text);

}  // namespace vantlecor::capture::uia
