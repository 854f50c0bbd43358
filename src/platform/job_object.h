// A kill-on-close job: the child processes assigned to it end, with every process they started
// in their groups, when the job is closed (dropped). Servers the program starts are put in one
// so that no orderly stop can leave any of their processes behind. When the program is killed
// outright, only the children themselves die (spawned with die_with_program); anything they
// started in turn is then left, which only a cgroup could cover.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "base/result.h"
#include "platform/child_process.h"

namespace vantlecor::platform {

class Job {
 public:
  // Closing the job ends its processes.
  virtual ~Job() = default;
  // Adds `process` (which should lead its own group) to the job; the job keeps it until it
  // closes. A failure leaves the process outside the job: the caller decides its fate.
  virtual base::Status assign(std::shared_ptr<ChildProcess> process) = 0;
};

// A new, empty job; the caller owns it.
base::Result<std::unique_ptr<Job>> job_object_kill_on_close();

}  // namespace vantlecor::platform
