// A finished run's result, or a fired watch, as a reminder toast on the desktop ("Got it",
// 30 seconds): through the detector runner when it is registered, else straight to the windows.
#pragma once

#include <string_view>

#include "inbound/suggestion.h"

namespace vantlecor::platform {
class Shell;
}

namespace vantlecor::scheduler {

// The detector runner's hand-off: keeps the suggestion pending, makes sure the toast window
// exists, emits "suggestion:show" and shows the window.
class DetectorSuggestions {
 public:
  virtual ~DetectorSuggestions() = default;
  virtual void detector_emit_suggestion(const inbound::Suggestion& suggestion) = 0;
};

// The toast's suggestion: detector "reminder", key "reminder:" + id, the title trimmed (or
// "Orvane"), the body trimmed, the dismiss action, "Got it", 30 seconds.
inbound::Suggestion reminder_suggestion(std::string_view id, std::string_view title, std::string_view body);

// Shows the toast through `runner` when there is one, else emits "suggestion:show" to every
// window. Never fails towards the caller.
void watch_reminder_fire(platform::Shell& shell, DetectorSuggestions* runner, std::string_view id,
                         std::string_view title, std::string_view body);

}  // namespace vantlecor::scheduler
