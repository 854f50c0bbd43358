// The region of a web page around its focused field: the focused object and its ancestors,
// climbed until one level's text is substantial, with the cursor-field block where the
// focused field is. Stateless; runs on the caller's worker thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "platform/accessibility_tree.h"

namespace vantlecor::capture::ia2 {

inline constexpr int kFocusSteps = 40;
inline constexpr int kRegionLevels = 14;
inline constexpr std::size_t kRegionMinChars = 400;
inline constexpr std::string_view kPositionNote =
    "(POSITION APPROXIMATE \u2014 this marker was appended at the end of the capture, NOT at the cursor's true "
    "location; do NOT pick the thread by what sits next to it. Identify the conversation by the field contents "
    "here, mention pills/chips, a \"Replying to\" label, or the Active field header.)";

// The region's text; none when there is no focus, no substantial region within 14 levels or
// 5 seconds; an error when the page object cannot be had.
base::Result<std::optional<std::string>> focus_anchored_region(platform::AccessibilityTree& automation,
                                                               platform::WindowId render_widget, base::Clock& clock);

}  // namespace vantlecor::capture::ia2
