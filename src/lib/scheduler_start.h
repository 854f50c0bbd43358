// Set-up's start of the scheduler: its loop as an owned task over the mounted vault, the
// settings and the session, and its handle registered for the commands.
#pragma once

#include "base/result.h"

namespace vantlecor::lib {

struct SetupContext;

// Registers "SchedulerHandle" and starts the loop (task "scheduler"), signed in or not.
base::Status start_scheduler(SetupContext& c);

}  // namespace vantlecor::lib
