// Linux backend of the kill-on-close job: it records the processes assigned to it and, when
// closed, sends SIGKILL to each one's process group and reaps each leader. A group is signalled
// only while its leader is unreaped (ChildProcess ends the group before it reaps), so the id
// can never belong to someone else by then.
#include "platform/job_object.h"

namespace vantlecor::platform {
namespace {

// `mutex_` guards `processes_`.
class ProcessGroupJob final : public Job {
 public:
  ~ProcessGroupJob() override {
    std::vector<std::shared_ptr<ChildProcess>> processes;
    {
      std::lock_guard lock(mutex_);
      processes.swap(processes_);
    }
    for (const auto& process : processes) (void)process->kill_group();  // already ended is fine
    for (const auto& process : processes) (void)process->wait();        // reaps each leader
  }

  base::Status assign(std::shared_ptr<ChildProcess> process) override {
    if (!process) return base::fail("no process to assign");
    std::lock_guard lock(mutex_);
    // Processes reaped since need no kill any more.
    std::erase_if(processes_, [](const auto& p) {
      auto ended = p->try_wait();
      return ended && ended->has_value();
    });
    processes_.push_back(std::move(process));
    return {};
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<ChildProcess>> processes_;
};

}  // namespace

base::Result<std::unique_ptr<Job>> job_object_kill_on_close() { return std::make_unique<ProcessGroupJob>(); }

}  // namespace vantlecor::platform
