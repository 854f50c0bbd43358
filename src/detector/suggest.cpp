#include "detector/suggest.h"

#include <algorithm>

#include "base/log.h"
#include "platform/shell.h"
#include "shell/auxiliary_windows.h"

namespace vantlecor::detector {
namespace {

const shell::AuxiliaryWindow& toast_window_row() {
  const auto rows = shell::auxiliary_windows();
  return *std::find_if(rows.begin(), rows.end(),
                       [](const shell::AuxiliaryWindow& w) { return w.options.label == kToastWindow; });
}

}  // namespace

base::Status ensure_suggestion_toast_window(platform::Shell& shell) {
  return shell::ensure_auxiliary_window(shell, toast_window_row(), {});
}

base::Status show_suggestion_toast(platform::Shell& shell) {
  VTRY(ensure_suggestion_toast_window(shell));
  (void)shell.set_size(kToastWindow, kToastWidth, kToastHeight);
  if (auto state = shell.window(kToastWindow); state && state->minimized) (void)shell.unminimize(kToastWindow);
  VTRY(shell.show(kToastWindow));
  (void)shell.set_always_on_top(kToastWindow, false);
  (void)shell.set_always_on_top(kToastWindow, true);
  return {};
}

void set_pending_suggestion(inbound::PendingSuggestionSlot& slot, const Suggestion& suggestion) {
  auto held = slot.slot.lock();
  if (!held.poisoned()) *held = suggestion;
}

std::optional<Suggestion> pending_suggestion(inbound::PendingSuggestionSlot& slot) {
  auto held = slot.slot.lock();
  if (held.poisoned()) return std::nullopt;
  return *held;
}

void detector_emit_suggestion(platform::Shell& shell, inbound::PendingSuggestionSlot& slot,
                              const Suggestion& suggestion) {
  log::info(kRunnerTarget, "emitting suggestion",
            {log::text("detector", suggestion.detector_id), log::text("instance", suggestion.instance_key)});
  if (auto made = ensure_suggestion_toast_window(shell); !made) {
    log::warn(kRunnerTarget, "failed to create toast window", {log::text("error", made.error().chain())});
  } else if (auto shown = show_suggestion_toast(shell); !shown) {
    log::warn(kRunnerTarget, "failed to show toast window", {log::text("error", shown.error().chain())});
  }
  set_pending_suggestion(slot, suggestion);
  if (auto sent = inbound::emit_suggestion_show(shell, suggestion); !sent) {
    log::warn(kRunnerTarget, "failed to emit suggestion event", {log::text("error", sent.error().chain())});
  }
}

base::Status ToastSuggestionSurface::emit_suggestion(const Suggestion& suggestion) {
  return inbound::emit_suggestion_show(shell_, suggestion);
}

}  // namespace vantlecor::detector
