// "schedule:event" to the windows (a run started or finished, or schedules changed), and the
// working-hours test a run applies before it delivers a result to the reach-me channel.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/clock.h"
#include "base/result.h"

namespace vantlecor::platform {
class Shell;
}

namespace vantlecor::scheduler {

inline constexpr std::string_view kScheduleEvent = "schedule:event";

struct RunStarted {
  std::string schedule_id;
  std::string run_id;
};
struct RunFinished {
  std::string schedule_id;
  std::string run_id;
  std::string status;
};
struct SchedulesMutated {};
using ScheduleEvent = std::variant<RunStarted, RunFinished, SchedulesMutated>;

// {"kind":"runStarted","scheduleId":…,"run_id":…}, {"kind":"runFinished",…,"status":…} or
// {"kind":"mutated"}, compact, members in that order.
std::string schedule_event_json(const ScheduleEvent& event);

// Sends "schedule:event" to every window.
base::Status emit_schedule_event(platform::Shell& shell, const ScheduleEvent& event);

// Working hours as stored: start and end texts, "H:M".
using WorkingHours = std::pair<std::string, std::string>;

// True when a result may be delivered now: the flag off, no hours, hours that do not read as
// "H:M", or the local time of day (seconds and nanoseconds) within them, both bounds included;
// an end before the start wraps past midnight.
bool delivery_in_working_hours(bool business_hours_only, const std::optional<WorkingHours>& hours,
                               const base::Clock& clock);

}  // namespace vantlecor::scheduler
