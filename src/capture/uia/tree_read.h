// The accessibility reads of an ordinary window: the general branch of the full read (the
// picked container's TextPattern, the fragile-provider gates, else the element walk) and the
// fast skeleton read. Both run on the calling worker thread with its automation instance
// and walk context and keep no state of their own.
#pragma once

#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "capture/types.h"
#include "platform/accessibility_tree.h"
#include "platform/desktop_port.h"

namespace vantlecor::capture::uia {

// What the readers work with: the desktop's accessibility service (for the thread's walk
// context), its windows, and the clock every budget is measured on.
struct ReaderDeps {
  platform::AccessibilityService& service;
  platform::DesktopPort& desktop;
  base::Clock& clock;
};

// A shallow walk of the window from `root` (200 ms, depth 3, 60 nodes) arranged into rows.
base::Result<UiaReadResult> skeleton_read(const ReaderDeps& deps, const platform::ElementRef& root,
                                          platform::WindowId window);

// The read of an ordinary window, given the read's start instant.
struct GeneralRead {
  platform::AccessibilityTree& automation;
  platform::WindowId window = platform::kNoWindow;
  std::string_view app_name;
  bool on_demand = false;
  base::SteadyTime start;
};
base::Result<UiaReadResult> general_uia_read(const ReaderDeps& deps, const GeneralRead& read);

// The image names of the Chromium browsers, in any letter case.
bool is_chromium_browser_app(std::string_view app_name);

// The element to read: the container above the focused element.
struct PickedRoot {
  platform::ElementRef element;
  bool picked_container = true;
};
base::Result<PickedRoot> pick_capture_root(platform::AccessibilityTree& automation, platform::DesktopPort& desktop,
                                           platform::WindowId window);

}  // namespace vantlecor::capture::uia
