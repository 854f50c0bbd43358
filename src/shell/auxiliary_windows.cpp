#include "shell/auxiliary_windows.h"

#include <fmt/format.h>

#include "base/log.h"

namespace vantlecor::shell {

namespace {

constexpr std::string_view kTarget = "vantlecor_desktop_lib";
constexpr std::string_view kPage = "/index.html";

constexpr AuxiliaryWindow kWindows[] = {
    {.label = "suggestion-toast", .title = "Vantlecor suggestion", .width = 400, .height = 128,
     .position = std::pair{1500, 16}, .failure_warning = "failed to pre-create toast window"},
    {.label = "sidekick-panel", .title = "Vantlecor Sidekick", .width = 480, .height = 560, .min_width = 360,
     .min_height = 240, .resizable = true, .failure_warning = "failed to pre-create Sidekick panel window"},
    {.label = "dictate-hud", .title = "Vantlecor dictation", .width = 320, .height = 72, .transparent = true,
     .shadow = false, .failure_warning = "failed to pre-create dictation HUD window"},
    {.label = "compose-caret", .title = "Vantlecor compose", .width = 22, .height = 22, .transparent = true,
     .shadow = false, .ignores_cursor = true, .failure_warning = "failed to pre-create caret dot window"},
    {.label = "launcher-dock", .title = "Vantlecor dock", .width = 96, .height = 22, .transparent = true,
     .shadow = false, .failure_warning = "failed to pre-create launcher dock window"},
    {.label = "recording-toast", .title = "Vantlecor recording", .width = 264, .height = 60,
     .failure_warning = "failed to pre-create recording HUD window"},
    {.label = "onboarding-coach", .title = "Meet your Orvane", .width = 480, .height = 420,
     .failure_warning = "failed to pre-create onboarding coach window"},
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

platform::WindowSpec auxiliary_window_spec(const AuxiliaryWindow& w) {
  platform::WindowSpec spec;
  spec.label = std::string(w.label);
  spec.url = std::string(kPage);
  spec.title = std::string(w.title);
  spec.width = w.width;
  spec.height = w.height;
  spec.min_width = w.min_width;
  spec.min_height = w.min_height;
  if (w.position) {
    spec.x = w.position->first;
    spec.y = w.position->second;
  }
  spec.visible = false;
  spec.focus = false;
  spec.resizable = w.resizable;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  spec.transparent = w.transparent;
  spec.shadow = w.shadow;
  return spec;
}

base::Status ensure_auxiliary_window(platform::Shell& shell, const AuxiliaryWindow& window) {
  if (shell.window(window.label)) return {};
  VTRY(shell.create_window(auxiliary_window_spec(window)));
  // Best effort: the dot still works as a marker when the request fails.
  if (window.ignores_cursor) (void)shell.set_ignore_cursor_events(window.label, true);
  return {};
}

void create_auxiliary_windows(platform::Shell& shell) {
  for (const AuxiliaryWindow& window : kWindows) {
    if (auto created = ensure_auxiliary_window(shell, window); !created) {
      log::warn(kTarget, window.failure_warning, {log::text("error", created.error().chain())});
    }
  }
}

base::Status create_extra_hidden_window(platform::Shell& shell, std::string_view label) {
  if (!label_usable(label)) return base::fail(fmt::format("unusable window label {:?}", std::string(label)));
  if (shell.window(label)) return {};
  platform::WindowSpec spec;
  spec.label = std::string(label);
  spec.url = std::string(kPage);
  spec.title = fmt::format("Vantlecor {}", label);
  spec.width = 400;
  spec.height = 300;
  spec.visible = false;
  spec.focus = false;
  spec.resizable = false;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  return shell.create_window(spec);
}

}  // namespace vantlecor::shell
