// The last check on a model's plan: a time span the question does not support (calendar bounds
// for a question without a digit, a reversed or far relative window, a one-day window far back,
// a token that does not resolve) is dropped, so retrieval runs without a time filter rather
// than on a wrong one. Only the plan's time ever changes.
#pragma once

#include <optional>
#include <string_view>

#include "base/clock.h"
#include "retrieval/plan.h"

namespace vantlecor::retrieval::plan {

inline constexpr std::string_view kQueryPlannerTarget = "vantlecor_desktop_lib::retrieval::query_planner";

// Drops the plan's time when it is implausible for `question` (the trimmed question) at `now`
// (the planning's clock reading); each drop logs one info line.
void validate_time_spec(StructuredPlan& plan, std::string_view question, base::SystemTime now);

// Logs "planner field dropped by validate()" with the reason and the span, then clears `time`.
void drop_plan_time(std::string_view reason, std::optional<TimeSpec>& time);

}  // namespace vantlecor::retrieval::plan
