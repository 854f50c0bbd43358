// The element walk: a depth-first walk of one element's subtree through the content view
// that keeps the text of on-screen text-bearing elements with their rectangles, masks
// password fields, marks the focused field and stops at the limits it is given. Each walk's
// state lives in one call on the caller's thread; only `masked_fields_seen` outlives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "capture/types.h"
#include "platform/accessibility_tree.h"
#include "platform/desktop_port.h"

namespace vantlecor::capture::uia {

inline constexpr std::string_view kPasswordPlaceholder = "[REDACTED:PW]";
inline constexpr std::string_view kEmptyFieldPlaceholder = "(empty \u2014 the user is about to type here)";
// Collected bytes past which no further element is visited.
inline constexpr std::size_t kWalkMaxCollectedBytes = 31999;
// Focused text up to this many characters is enclosed whole in the markers.
inline constexpr std::size_t kWalkWholeFieldMaxChars = 240;

struct WalkItem {
  std::string text;  // never empty
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

struct WalkResult {
  std::vector<WalkItem> items;
  std::uint32_t nodes = 0;
  bool timed_out = false;  // stopped by the time budget or the node cap
};

// Everything one walk is given.
struct WalkInputs {
  platform::ScreenRect clip = kWholePlane;
  base::SteadyTime start;
  WalkLimits limits;
  std::optional<FocusProbe> probe;
};

// Walks `root`'s subtree with `walker`, fetching `cache` with every element. Never fails: a
// failing provider call cuts the walk short where it happened.
WalkResult walk_elements(platform::TreeWalker& walker, const platform::ElementRef& root,
                         const platform::CacheRequest& cache, const WalkInputs& inputs, base::Clock& clock);

// The thread's walk context running `walk_elements` with the stepwise limits.
base::Result<WalkResult> stepwise_walk(platform::AccessibilityService& service, const platform::ElementRef& root,
                                       platform::ScreenRect clip, base::SteadyTime start,
                                       const std::optional<FocusProbe>& probe, base::Clock& clock);

// `text` neutralised and, when focused, enclosed in the cursor-field markers.
std::string mark_focused_text(bool focused, std::string_view text);

// A name that reads as a dotted identifier ("1.2.3", "com.example.app"): no blanks, two or
// more full stops, only ASCII letters, digits, "+", "." and "_".
bool is_dotted_identifier(std::string_view name);

// The window's rectangle as the walk's clip; none when it cannot be read.
std::optional<platform::ScreenRect> window_frame_rect(platform::DesktopPort& desktop, platform::WindowId window);

}  // namespace vantlecor::capture::uia
