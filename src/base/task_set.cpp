#include "base/task_set.h"

#include <stop_token>
#include <thread>

namespace vantlecor::base {

bool finish_within(Clock& clock, Nanos bound, std::move_only_function<void()> work) {
  std::stop_source done;
  std::thread([work = std::move(work), done]() mutable {
    work();
    done.request_stop();
  }).detach();
  clock.sleep_for(bound, done.get_token());
  return done.stop_requested();
}

void TaskSet::add(OwnedTask task) {
  std::unique_lock lock(mutex_);
  if (stopped_) {
    lock.unlock();
    task.stop();
    return;
  }
  tasks_.push_back(std::move(task));
}

std::vector<std::string> TaskSet::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const OwnedTask& task : tasks_) out.push_back(task.name());
  return out;
}

bool TaskSet::stop_all(Clock& clock, Nanos bound) {
  auto tasks = std::make_shared<std::vector<OwnedTask>>();
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    tasks->swap(tasks_);
  }
  for (OwnedTask& task : *tasks) task.request_stop();
  return finish_within(clock, bound, [tasks] {
    for (OwnedTask& task : *tasks) task.stop();
  });
}

void TaskSet::join_all() {
  std::vector<OwnedTask> tasks;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    tasks.swap(tasks_);
  }
  for (OwnedTask& task : tasks) task.request_stop();
  tasks.clear();  // joins each
}

}  // namespace vantlecor::base
