// One run of one due schedule: its row opened, the reminder's text or the agent's answer,
// the row closed together with moving the schedule on, the toast, the events, and the delivery
// to the reach-me channel unless the owner's working hours mute it.
#pragma once

#include <stop_token>
#include <string>

#include "base/result.h"
#include "scheduler/env.h"

namespace vantlecor::storage {
struct Schedule;
}

namespace vantlecor::scheduler::dispatcher {

inline constexpr const char* kDispatcherTarget = "vantlecor_desktop_lib::scheduler::dispatcher";

inline constexpr std::string_view kCloudOffNoLocal =
    "Cloud AI is off and the local model isn't set up, so there's no AI to run this. Turn on Cloud AI or finish "
    "local-model setup in Settings → AI.";
inline constexpr std::string_view kSignInToRun = "Sign in to Vantlecor.AI to run scheduled tasks.";
inline constexpr std::string_view kNoCloudUrl = "Cloud AI URL is not configured.";
inline constexpr std::string_view kAgentRunsUnavailable = "Scheduled agent runs are not available yet.";

// "Delivery to your reach-me channel was muted — this ran outside your working hours (…–…)."
std::string muted_delivery_note(std::string_view start, std::string_view end);

// Runs the schedule to its end. The only error is a run row that could not be opened
// ("open schedule_runs row"); every other outcome is recorded in the row.
base::Status dispatch_one(const SchedulerEnv& env, const storage::Schedule& schedule, bool run_now,
                          std::stop_token stop = {});

}  // namespace vantlecor::scheduler::dispatcher
