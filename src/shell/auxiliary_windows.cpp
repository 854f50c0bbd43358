#include "shell/auxiliary_windows.h"

#include <cmath>

#include <fmt/format.h>

#include "base/log.h"
#include "shell/icons.h"

namespace vantlecor::shell {

namespace {

constexpr std::string_view kAuxTarget = "vantlecor_desktop_lib";
constexpr std::string_view kPage = "/index.html";

// `w` as an overlay window: hidden, not focused, no frame, always on top, not in the taskbar,
// on the shared page.
platform::WindowOptions overlay(platform::WindowOptions w) {
  w.url = std::string(kPage);
  w.visible = false;
  w.focus = false;
  w.decorations = false;
  w.always_on_top = true;
  w.skip_taskbar = true;
  return w;
}

const AuxiliaryWindow kWindows[] = {
    {overlay({.label = "suggestion-toast",
              .title = "Vantlecor suggestion",
              .width = 400,
              .height = 128,
              .x = 1500,
              .y = 16,
              .resizable = false}),
     "failed to pre-create toast window", /*noactivate=*/false, /*top_right=*/true},
    {overlay({.label = "sidekick-panel",
              .title = "Vantlecor Sidekick",
              .width = 480,
              .height = 560,
              .min_width = 360,
              .min_height = 240,
              .resizable = true}),
     "failed to pre-create Sidekick panel window", /*noactivate=*/false, /*top_right=*/false,
     /*app_icon=*/true},
    {overlay({.label = "dictate-hud",
              .title = "Vantlecor dictation",
              .width = 320,
              .height = 72,
              .resizable = false,
              .transparent = true,
              .shadow = false}),
     "failed to pre-create dictation HUD window", /*noactivate=*/true},
    {overlay({.label = "compose-caret",
              .title = "Vantlecor compose",
              .width = 22,
              .height = 22,
              .resizable = false,
              .transparent = true,
              .shadow = false,
              .ignores_cursor = true}),
     "failed to pre-create caret dot window"},
    {overlay({.label = "launcher-dock",
              .title = "Vantlecor dock",
              .width = 96,
              .height = 22,
              .resizable = false,
              .transparent = true,
              .shadow = false}),
     "failed to pre-create launcher dock window", /*noactivate=*/true},
    {overlay(
         {.label = "recording-toast", .title = "Vantlecor recording", .width = 264, .height = 60, .resizable = false}),
     "failed to pre-create recording HUD window"},
    {overlay(
         {.label = "onboarding-coach", .title = "Meet your Orvane", .width = 480, .height = 420, .resizable = false}),
     "failed to pre-create onboarding coach window", /*noactivate=*/true},
};

bool label_usable(std::string_view label) {
  if (label.empty() || label.size() > 64) return false;
  for (char c : label) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

}  // namespace

std::span<const AuxiliaryWindow> auxiliary_windows() { return kWindows; }

platform::Point top_right_position(const std::optional<platform::Monitor>& monitor, int width) {
  if (!monitor) return {1500, 16};
  constexpr int kInset = 16;
  const double scale = monitor->scale_factor;
  const double x = (monitor->area.x + monitor->area.width) / scale - width - kInset;
  const double y = monitor->area.y / scale + kInset;
  return {static_cast<int>(std::lround(x * scale)), static_cast<int>(std::lround(y * scale))};
}

base::Status ensure_auxiliary_window(platform::Shell& shell, const AuxiliaryWindow& window,
                                     const NoActivateMark& mark) {
  const platform::WindowOptions& options = window.options;
  const std::string_view label = options.label;
  if (shell.window(label)) return {};
  VTRY(shell.create_window(options));
  // Everything after the window exists is best effort: the window works without it.
  if (window.top_right) {
    auto monitor = shell.current_monitor(label);
    const platform::Point at = top_right_position(monitor ? *monitor : std::nullopt, options.width);
    (void)shell.set_position(label, at.x, at.y);
    (void)shell.set_size(label, options.width, options.height);
  }
  if (window.app_icon) (void)shell.set_icon(label, default_window_icon());
  if (window.noactivate && mark) mark(shell, label);
  if (options.ignores_cursor) (void)shell.set_ignore_cursor_events(label, true);
  return {};
}

void create_auxiliary_windows(platform::Shell& shell, const NoActivateMark& mark) {
  for (const AuxiliaryWindow& window : kWindows) {
    if (auto created = ensure_auxiliary_window(shell, window, mark); !created) {
      log::warn(kAuxTarget, window.failure_warning, {log::text("error", created.error().chain())});
    }
  }
}

base::Status create_extra_hidden_window(platform::Shell& shell, std::string_view label) {
  if (!label_usable(label)) return base::fail(fmt::format("unusable window label {:?}", std::string(label)));
  if (shell.window(label)) return {};
  return shell.create_window(overlay({.label = std::string(label),
                                      .title = fmt::format("Vantlecor {}", label),
                                      .width = 400,
                                      .height = 300,
                                      .resizable = false}));
}

}  // namespace vantlecor::shell
