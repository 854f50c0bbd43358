// The detector commands: the toast page's pending suggestion, and a detector's snooze.
#include <string>

#include "base/log.h"
#include "commands/call.h"
#include "commands/families.h"
#include "detector/runner.h"
#include "detector/suggest.h"

namespace vantlecor::commands {
namespace {

constexpr std::string_view kDetectorCommandsTarget = "vantlecor_desktop_lib::commands::detector";

// The runner's pending suggestion as the toast page reads it; null when there is none.
Answer get_pending_suggestion(Call& call) {
  auto runner = VTRY(call.state<detector::DetectorRunner>("runner"));
  const std::optional<detector::Suggestion> pending = detector::pending_suggestion(runner->pending());
  if (!pending) return Json(nullptr);
  return Json::parse(inbound::suggestion_payload_json(*pending));
}

// Keeps one detector quiet for `minutes`; an unknown id changes nothing.
Answer detector_snooze(Call& call) {
  const auto id = VTRY(call.arg<std::string>("detectorId"));
  const auto minutes = VTRY(call.arg<std::uint64_t>("minutes"));
  auto registry = VTRY(call.state<detector::DetectorRegistry>("registry"));
  VTRY(registry->snooze(id, minutes));
  log::info(kDetectorCommandsTarget, "detector snoozed", {log::text("detector", id), log::display("minutes", minutes)});
  return Json(nullptr);
}

}  // namespace

void register_detector_commands(CommandRegistry& r) {
  r.add("get_pending_suggestion", get_pending_suggestion);
  r.add("detector_snooze", detector_snooze);
}

}  // namespace vantlecor::commands
