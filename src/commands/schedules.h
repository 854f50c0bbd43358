// The JSON forms of the schedule commands, written key by key in their fixed order: every key
// present, null for an absent value. The command channel answers plain JSON, whose keys come
// out sorted; the forms keep their order for whoever reads them in order.
#pragma once

#include <optional>

#include "base/json.h"
#include "storage/schedules.h"

namespace vantlecor::commands {

base::OrderedJson schedule_json(const storage::Schedule& schedule);
base::OrderedJson schedule_run_json(const storage::ScheduleRun& run);
// The schedule's keys followed by `latestRun` (null when it never ran).
base::OrderedJson schedule_with_latest_run_json(const storage::Schedule& schedule,
                                                const std::optional<storage::ScheduleRun>& latest);

}  // namespace vantlecor::commands
