#include "scheduler/events.h"

#include <chrono>

#include "base/json.h"
#include "base/local_time.h"
#include "base/time.h"
#include "platform/shell.h"

namespace vantlecor::scheduler {

std::string schedule_event_json(const ScheduleEvent& event) {
  base::OrderedJson payload = base::OrderedJson::object();
  if (const auto* started = std::get_if<RunStarted>(&event)) {
    payload["kind"] = "runStarted";
    payload["scheduleId"] = started->schedule_id;
    payload["run_id"] = started->run_id;
  } else if (const auto* finished = std::get_if<RunFinished>(&event)) {
    payload["kind"] = "runFinished";
    payload["scheduleId"] = finished->schedule_id;
    payload["run_id"] = finished->run_id;
    payload["status"] = finished->status;
  } else {
    payload["kind"] = "mutated";
  }
  return payload.dump();
}

base::Status emit_schedule_event(platform::Shell& shell, const ScheduleEvent& event) {
  shell.emit_json_text(kScheduleEvent, schedule_event_json(event));
  return {};
}

bool delivery_in_working_hours(bool business_hours_only, const std::optional<WorkingHours>& window,
                               const base::Clock& clock) {
  using namespace std::chrono;
  if (!business_hours_only || !window) return true;
  const auto start = base::parse_colon_number(window->first);
  const auto end = base::parse_colon_number(window->second);
  if (!start || !end) return true;
  const base::SystemTime now = clock.now();
  const auto whole = floor<seconds>(now.time_since_epoch());
  const auto local = base::local_date_time(whole.count());
  if (!local) return true;  // no zone: the test cannot say, and never holds a delivery back
  const nanoseconds nanos = now.time_since_epoch() - whole;
  const auto at = std::pair{hours(local->hour) + minutes(local->minute) + seconds(local->second), nanos};
  const auto from = std::pair{*start, nanoseconds(0)};
  const auto to = std::pair{*end, nanoseconds(0)};
  if (from <= to) return from <= at && at <= to;
  return at >= from || at <= to;
}

}  // namespace vantlecor::scheduler
