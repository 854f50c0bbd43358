#include "scheduler/handle.h"

namespace vantlecor::scheduler {

void SchedulerHandle::request_run_now(std::string_view schedule_id) {
  auto ids = run_now_.lock();
  if (ids.poisoned()) return;
  ids->emplace(schedule_id);
}

bool SchedulerHandle::take_run_now(std::string_view schedule_id) {
  auto ids = run_now_.lock();
  if (ids.poisoned()) return false;
  const auto found = ids->find(schedule_id);
  if (found == ids->end()) return false;
  ids->erase(found);
  return true;
}

}  // namespace vantlecor::scheduler
