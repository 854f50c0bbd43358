#include "capture/uia/tree_read.h"

#include <array>
#include <optional>
#include <string>

#include "base/log.h"
#include "base/text.h"
#include "capture/browser_url.h"
#include "capture/uia/arrange_rows.h"
#include "capture/uia/element_walk.h"
#include "capture/uia/focused_field.h"
#include "capture/uia/masked_fields.h"
#include "capture/uia/text_pattern.h"
#include "capture/uia/walk_context.h"

namespace vantlecor::capture::uia {
namespace {

constexpr std::string_view kTrPickerTarget = "capture::trace::picker";
constexpr std::string_view kTrUiaTarget = "vantlecor_desktop_lib::capture::uia";
constexpr std::string_view kTrTraceTarget = "capture::trace";
constexpr int kTrClimbMoves = 16;
constexpr std::array<std::string_view, 8> kTrChromiumApps = {
    "arc.exe", "brave.exe", "opera.exe", "chrome.exe", "msedge.exe", "vivaldi.exe", "opera_gx.exe", "chromium.exe",
};

std::int32_t tr_control_type(platform::Element& element) {
  auto value = element.current(platform::Property::ControlType);
  if (!value) return 0;
  const auto* t = std::get_if<std::int32_t>(&*value);
  return t == nullptr ? 0 : *t;
}

bool tr_is(std::int32_t type, platform::ControlType c) { return type == static_cast<std::int32_t>(c); }

// A container the read takes: a list, tree, document or window, or a group or pane that
// offers the TextPattern.
bool tr_is_container(platform::Element& element) {
  const std::int32_t type = tr_control_type(element);
  if (tr_is(type, platform::ControlType::Group) || tr_is(type, platform::ControlType::Pane)) {
    auto pattern = element.current_text_pattern();
    return pattern && *pattern;
  }
  return tr_is(type, platform::ControlType::List) || tr_is(type, platform::ControlType::Tree) ||
         tr_is(type, platform::ControlType::Document) || tr_is(type, platform::ControlType::Window);
}

platform::ElementRef tr_climb(platform::TreeWalker& walker, platform::ElementRef current) {
  for (int moves = 0; moves < kTrClimbMoves && !tr_is_container(*current); ++moves) {
    auto parent = walker.parent(current, nullptr);
    if (!parent || !*parent) break;
    current = std::move(**parent);
  }
  return current;
}

FocusProbe tr_focus_probe(platform::AccessibilityTree& automation) {
  FocusProbe probe;
  probe.probed = true;
  auto focused = automation.focused_element();
  if (!focused) return probe;
  auto rect = (*focused)->current(platform::Property::BoundingRectangle);
  if (!rect) return probe;
  if (const auto* r = std::get_if<platform::ScreenRect>(&*rect)) {
    probe.has_centre = true;
    probe.centre = {(r->left + r->right) / 2, (r->top + r->bottom) / 2};
  }
  return probe;
}

UiaReadResult tr_result(const ReaderDeps& deps, base::SteadyTime start, CaptureStrategy strategy) {
  UiaReadResult result;
  result.elapsed = deps.clock.steady_now() - start;
  result.strategy = strategy;
  return result;
}

UiaReadResult tr_text_pattern_result(const ReaderDeps& deps, const GeneralRead& read, platform::Element& root,
                                     const TextPatternRead& tp, const std::optional<FocusProbe>& probe) {
  std::string text = neutralize_cursor_markers(tp.text);
  if (probe && tp.from_visible_ranges) {
    if (auto offset = text_pattern_caret_offset(root, *probe)) text = mark_cursor_in_text(text, *offset);
  }
  text.resize(base::truncate_utf8(text, kTextPatternMaxBytes).size());
  UiaReadResult result = tr_result(deps, read.start, CaptureStrategy::TextPatternVisible);
  result.text = std::move(text);
  result.nodes = 1;
  return result;
}

UiaReadResult tr_walk_result(const ReaderDeps& deps, base::SteadyTime start, WalkResult walk,
                             CaptureStrategy strategy) {
  UiaReadResult result = tr_result(deps, start, strategy);
  result.nodes = walk.nodes;
  result.timed_out = walk.timed_out;
  result.text = arrange_rows(std::move(walk.items));
  result.masked_fields = masked_fields_seen();
  result.password_checked = true;
  return result;
}

base::Result<WalkResult> tr_walk(const ReaderDeps& deps, const platform::ElementRef& root, const WalkInputs& inputs) {
  return walk_context_for_thread(deps.service, [&](UiaWalkContext& context) {
    return walk_elements(*context.walker, root, context.cache_request, inputs, deps.clock);
  });
}

// The walk of the picked root, repeated from the window's root element when it found nothing.
base::Result<UiaReadResult> tr_walk_read(const ReaderDeps& deps, const GeneralRead& read, const PickedRoot& root,
                                         const WalkInputs& inputs) {
  auto walk = VTRY(tr_walk(deps, root.element, inputs));
  CaptureStrategy strategy = root.picked_container ? CaptureStrategy::StepwiseWalk : CaptureStrategy::WindowRoot;
  if (walk.items.empty() && root.picked_container) {
    if (auto window_root = read.automation.element_from_window(read.window)) {
      auto again = VTRY(stepwise_walk(deps.service, *window_root, inputs.clip, inputs.start, inputs.probe, deps.clock));
      walk.nodes += again.nodes;
      walk.timed_out = walk.timed_out || again.timed_out;
      if (!again.items.empty()) {
        walk.items = std::move(again.items);
        strategy = CaptureStrategy::WindowRoot;
      }
    }
  }
  return tr_walk_result(deps, read.start, std::move(walk), strategy);
}

base::Result<PickedRoot> tr_root(const ReaderDeps& deps, const GeneralRead& read) {
  auto picked = pick_capture_root(read.automation, deps.desktop, read.window);
  if (picked) return std::move(*picked);
  log::debug(kTrUiaTarget, "pick_capture_root failed, falling back to window root",
             {log::text("error", picked.error().message)});
  auto root = read.automation.element_from_window(read.window);
  if (!root) return base::fail("element_from_handle: " + root.error().message);
  return PickedRoot{std::move(*root), false};
}

}  // namespace

bool is_chromium_browser_app(std::string_view app_name) {
  const std::string folded = base::ascii_lower(app_name);
  return std::ranges::find(kTrChromiumApps, folded) != kTrChromiumApps.end();
}

base::Result<PickedRoot> pick_capture_root(platform::AccessibilityTree& automation, platform::DesktopPort& desktop,
                                           platform::WindowId window) {
  auto focused = automation.focused_element();
  if (!focused) return base::fail("get_focused_element: " + focused.error().message);
  auto walker = automation.content_view_walker();
  if (!walker) return base::fail("get_content_view_walker: " + walker.error().message);
  log::debug(kTrPickerTarget, "pick_capture_root: starting from focused element",
             {log::display("focused_ct", tr_control_type(**focused))});
  if (!is_focus_helpful(**walker, *focused, window, desktop)) {
    return base::fail("focus is unhelpful (chrome / different window / unknown)");
  }
  platform::ElementRef picked = tr_climb(**walker, std::move(*focused));
  log::debug(kTrPickerTarget, "pick_capture_root: walked up to container",
             {log::display("picked_ct", tr_control_type(*picked))});
  return PickedRoot{std::move(picked), true};
}

base::Result<UiaReadResult> skeleton_read(const ReaderDeps& deps, const platform::ElementRef& root,
                                          platform::WindowId window) {
  const base::SteadyTime start = deps.clock.steady_now();
  reset_masked_fields_seen();
  const WalkInputs inputs{window_frame_rect(deps.desktop, window).value_or(kWholePlane), start, kSkeletonWalkLimits,
                          std::nullopt};
  auto walk = VTRY(tr_walk(deps, root, inputs));
  return tr_walk_result(deps, start, std::move(walk), CaptureStrategy::Skeleton);
}

base::Result<UiaReadResult> general_uia_read(const ReaderDeps& deps, const GeneralRead& read) {
  const bool chromium_app = is_chromium_browser_app(read.app_name);
  const bool qt = is_qt_window(deps.desktop, read.window);
  const platform::ScreenRect clip = window_frame_rect(deps.desktop, read.window).value_or(kWholePlane);
  auto root = VTRY(tr_root(deps, read));
  std::optional<FocusProbe> probe;
  if (read.on_demand) probe = tr_focus_probe(read.automation);
  const bool fragile = qt || chromium_app;
  if (auto tp = read_text_pattern(*root.element, fragile)) {
    return tr_text_pattern_result(deps, read, *root.element, *tp, probe);
  }
  if (fragile) {
    log::debug(kTrTraceTarget, "fragile-provider safety gate: TextPattern returned nothing; refusing to DFS",
               {log::text("app", std::string(read.app_name)), log::text("gate", chromium_app ? "chromium" : "qt")});
    return tr_result(deps, read.start, chromium_app ? CaptureStrategy::ChromiumGated : CaptureStrategy::QtGated);
  }
  return tr_walk_read(deps, read, root, WalkInputs{clip, read.start, kStepwiseWalkLimits, probe});
}

}  // namespace vantlecor::capture::uia
