#include "scheduler/loop.h"

#include <exception>

#include "base/log.h"
#include "scheduler/dispatcher.h"
#include "storage/schedules.h"
#include "time_resolution/cron.h"

namespace vantlecor::scheduler {

namespace {

void sweep_once(const MountedVault& vault, OrphanSweep& sweep, const base::Clock& clock) {
  if (!sweep.swept_users.insert(vault.user_id).second) return;
  auto swept = storage::sweep_orphaned_schedule_runs(*vault.storage, unix_now(clock), sweep.process_started_at);
  if (!swept) {
    log::warn(kSchedulerTarget, "scheduler: orphan sweep failed", {log::text("error", swept.error().chain())});
  } else if (*swept > 0) {
    log::info(kSchedulerTarget, "scheduler: marked orphaned runs as failed", {log::display("swept", *swept)});
  }
}

void warn_unreadable(const storage::ScheduleScan& scan) {
  for (const auto& bad : scan.unreadable) {
    log::warn(kSchedulerTarget, "scheduler: skipping unreadable schedule",
              {log::text("id", bad.id), log::text("error", bad.error.chain())});
  }
}

// A recurring schedule with no next run, or one more than an hour overdue, moves to its next
// occurrence after now without running.
void repair_next_runs(storage::Storage& store, const std::vector<storage::Schedule>& schedules, std::int64_t now) {
  for (const storage::Schedule& s : schedules) {
    if (s.paused || s.kind == "reminder" || s.kind == "agent-once") continue;
    if (s.next_run_at_unix != 0 && s.next_run_at_unix >= now - kRepairAfterSeconds) continue;
    auto next = time_resolution::cron_next_after(s.cron_expression, now);
    if (!next) {
      log::warn(kSchedulerTarget, "scheduler: bad cron — skipping schedule",
                {log::text("id", s.id), log::text("cron", s.cron_expression), log::text("error", next.error().chain())});
      continue;
    }
    if (auto stored = storage::set_schedule_next_run(store, s.id, *next); !stored) {
      log::warn(kSchedulerTarget, "scheduler: failed to fix next_run_at_unix",
                {log::text("id", s.id), log::text("error", stored.error().chain())});
    }
  }
}

}  // namespace

base::Status scheduler_tick(const SchedulerEnv& env, SchedulerHandle& handle, OrphanSweep& sweep,
                            std::stop_token stop) {
  const auto vault = env.vault ? env.vault() : std::nullopt;
  if (!vault) return {};
  sweep_once(*vault, sweep, *env.clock);
  storage::Storage& store = *vault->storage;

  const std::int64_t now = unix_now(*env.clock);
  const storage::ScheduleScan all = VTRY(storage::scan_schedules(store));
  warn_unreadable(all);
  repair_next_runs(store, all.schedules, now);

  const storage::ScheduleScan due = VTRY(storage::scan_due_schedules(store, now));
  warn_unreadable(due);
  if (!due.schedules.empty()) {
    log::info(kSchedulerTarget, "scheduler: dispatching due schedules", {log::display("count", due.schedules.size())});
    for (const storage::Schedule& s : due.schedules) {
      if (stop.stop_requested()) return {};
      const bool run_now = handle.take_run_now(s.id);
      if (auto ran = dispatcher::dispatch_one(env, s, run_now, stop); !ran) {
        log::warn(kSchedulerTarget, "scheduler: dispatch_one returned error (run row should already reflect this)",
                  {log::text("id", s.id), log::text("error", ran.error().chain())});
      }
    }
  }

  const auto tasks = env.tasks ? env.tasks() : nullptr;
  if (!tasks) return {};
  const auto pending = VTRY(tasks->list_pending_tasks(store));
  if (pending.empty()) return {};
  log::info(kSchedulerTarget, "scheduler: dispatching pending tasks", {log::display("count", pending.size())});
  for (const PendingTask& task : pending) {
    if (stop.stop_requested()) return {};
    if (auto ran = tasks->dispatch_one(task, stop); !ran) {
      log::warn(kSchedulerTarget, "scheduler: task dispatch_one returned error",
                {log::text("id", task.id), log::text("error", ran.error().chain())});
    }
  }
  return {};
}

void scheduler_loop(const SchedulerEnv& env, SchedulerHandle& handle, std::stop_token stop) {
  OrphanSweep sweep{.process_started_at = unix_now(*env.clock), .swept_users = {}};
  if (!env.clock->sleep_for(kStartDelay, stop)) return;
  while (!stop.stop_requested()) {
    try {
      if (auto ticked = scheduler_tick(env, handle, sweep, stop); !ticked)
        log::warn(kSchedulerTarget, "scheduler tick failed", {log::text("error", ticked.error().chain())});
    } catch (const std::exception& e) {
      log::error(kSchedulerTarget, "scheduler tick PANICKED — scheduler recovered and will keep ticking",
                 {log::text("error", e.what())});
    } catch (...) {
      log::error(kSchedulerTarget, "scheduler tick PANICKED — scheduler recovered and will keep ticking",
                 {log::text("error", "unknown exception")});
    }
    const base::WaitResult waited = env.clock->wait_for(handle.wakeup(), kTickInterval, stop);
    if (waited == base::WaitResult::Stopped) return;
    if (waited == base::WaitResult::Notified) log::debug(kSchedulerTarget, "scheduler: poked, running early tick");
  }
}

}  // namespace vantlecor::scheduler
