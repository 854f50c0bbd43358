#include "scheduler/reminder_toast.h"

#include "base/log.h"
#include "base/text.h"
#include "scheduler/handle.h"

namespace vantlecor::scheduler {

inbound::Suggestion reminder_suggestion(std::string_view id, std::string_view title, std::string_view body) {
  inbound::Suggestion s;
  s.detector_id = "reminder";
  s.instance_key = "reminder:" + std::string(id);
  s.title = std::string(base::trim_unicode(title));
  if (s.title.empty()) s.title = "Orvane";
  s.subtitle = std::string(base::trim_unicode(body));
  s.primary_action = inbound::action::Dismiss{};
  s.primary_label = "Got it";
  s.ttl_seconds = 30;
  return s;
}

void watch_reminder_fire(platform::Shell& shell, DetectorSuggestions* runner, std::string_view id,
                         std::string_view title, std::string_view body) {
  const inbound::Suggestion suggestion = reminder_suggestion(id, title, body);
  if (runner != nullptr) {
    runner->detector_emit_suggestion(suggestion);
    return;
  }
  if (auto sent = inbound::emit_suggestion_show(shell, suggestion); !sent) {
    log::warn(kSchedulerTarget, "scheduler: failed to emit run surface", {log::text("error", sent.error().message)});
  }
}

}  // namespace vantlecor::scheduler
