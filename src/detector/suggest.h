// How a suggestion reaches the screen: the always-on-top toast window ("suggestion-toast",
// pre-created at set-up and made again if it was closed), the runner's pending suggestion that
// a toast page reads when it loads, and the "suggestion:show" event. The order is fixed:
// window, pending copy, event. Runs on the caller's thread; the shell queues window work on
// its own loop.
#pragma once

#include <optional>

#include "base/result.h"
#include "detector/detector.h"
#include "inbound/actionable.h"

namespace vantlecor::platform {
class Shell;
}

namespace vantlecor::detector {

inline constexpr std::string_view kToastWindow = "suggestion-toast";
inline constexpr int kToastWidth = 400;
inline constexpr int kToastHeight = 128;

// The toast window: an existing one unchanged, else made and placed at the top right of its
// monitor ((1500, 16) without one) and sized 400 × 128. An error when it cannot be made.
base::Status ensure_suggestion_toast_window(platform::Shell& shell);
// Brings the toast up: ensured, sized 400 × 128, restored when minimised, shown, then
// always-on-top switched off and on so it comes above the others. Errors: making or showing.
base::Status show_suggestion_toast(platform::Shell& shell);

// The pending slot: a new suggestion replaces the old one (dropped on a poisoned lock); a read
// gives a copy (none on a poisoned lock) and leaves it in place.
void set_pending_suggestion(inbound::PendingSuggestionSlot& slot, const Suggestion& suggestion);
std::optional<Suggestion> pending_suggestion(inbound::PendingSuggestionSlot& slot);

// Shows a suggestion: "emitting suggestion", the toast window shown, the pending copy stored,
// the event sent. Never fails: each failure is one warn line and the rest goes on.
void detector_emit_suggestion(platform::Shell& shell, inbound::PendingSuggestionSlot& slot,
                              const Suggestion& suggestion);

// The actionable-item extraction's surface: the event, then the toast window.
class ToastSuggestionSurface final : public inbound::SuggestionSurface {
 public:
  explicit ToastSuggestionSurface(platform::Shell& shell) : shell_(shell) {}
  base::Status emit_suggestion(const Suggestion& suggestion) override;
  base::Status show_toast_window() override { return show_suggestion_toast(shell_); }

 private:
  platform::Shell& shell_;
};

}  // namespace vantlecor::detector
