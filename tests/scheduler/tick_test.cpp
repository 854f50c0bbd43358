// The tick and the loop on the manual clock: next-run repair, due order, run-now marks, the
// orphan sweep per vault, unreadable rows, pokes, failing and panicking ticks.
#include <gtest/gtest.h>

#include <condition_variable>
#include <limits>
#include <stdexcept>

#include "base/task.h"
#include "scheduler/loop.h"
#include "scheduler_test_support.h"
#include "support/scoped_time_zone.h"

namespace vantlecor::scheduler::test {
namespace {

class SchedulerTick : public SchedulerFixture {
 protected:
  base::Status tick() { return scheduler_tick(env_, handle_, sweep_); }
  std::int64_t run_count(const std::string& id) {
    return number("SELECT COUNT(*) FROM schedule_runs WHERE schedule_id = '" + id + "'");
  }
  SchedulerHandle handle_;
  OrphanSweep sweep_{.process_started_at = kMondayEight, .swept_users = {}};
  vantlecor::test::ScopedTimeZone zone_{"UTC"};
};

TEST_F(SchedulerTick, RepairsLongOverdueRecurringSchedulesAndRunsWhatIsDue) {
  struct Row {
    std::string id;
    std::string kind;
    std::int64_t next;
    bool paused = false;
    std::string cron = "0 * * * *";
    std::int64_t runs;
    std::string next_after;  // the next run stored after the tick ("same" when unchanged)
  };
  const std::int64_t t = now();
  const std::vector<Row> rows = {
      {"two-hours-late", "reminder-recurring", t - 7200, false, "0 * * * *", 0, std::to_string(t + 3600)},
      {"half-hour-late", "reminder-recurring", t - 1800, false, "0 * * * *", 1, std::to_string(t + 3600)},
      {"paused-unset", "reminder-recurring", 0, true, "0 * * * *", 0, "same"},
      {"old-reminder", "reminder", t - 3 * 3600, false, "0 * * * *", 1, "same"},
      {"unset-bad-cron", "reminder-recurring", 0, false, "not a cron", 1, "same"},
      {"far-past", "reminder", std::numeric_limits<std::int64_t>::min(), false, "0 * * * *", 1, "same"},
      {"far-future", "reminder-recurring", std::numeric_limits<std::int64_t>::max(), false, "0 * * * *", 0, "same"},
  };
  for (const Row& r : rows) {
    storage::Schedule s = schedule(r.id, r.kind);
    s.next_run_at_unix = r.next;
    s.paused = r.paused;
    s.cron_expression = r.cron;
    put(s);
  }
  ASSERT_TRUE(tick());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(run_count(r.id), r.runs);
    if (r.next_after != "same" && r.runs == 0) {
      EXPECT_EQ(texts("SELECT next_run_at_unix FROM schedules WHERE id = '" + r.id + "'").at(0), r.next_after);
    }
  }
  const auto bad = log_.find("scheduler: bad cron — skipping schedule");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->fields.at("id"), "unset-bad-cron");
  EXPECT_EQ(bad->fields.at("cron"), "not a cron");
  EXPECT_EQ(bad->fields.at("error"), "Couldn't parse cron expression: expected 5, 6 or 7 fields, found 3");
  EXPECT_EQ(log_.find("scheduler: dispatching due schedules")->fields.at("count"), "4");
}

TEST_F(SchedulerTick, DueSchedulesRunEarliestFirstAndOnlyInsideTheirWindow) {
  storage::Schedule late = schedule("ten-oh-five");
  late.next_run_at_unix = now() - 300;
  storage::Schedule early = schedule("ten");
  early.next_run_at_unix = now() - 600;
  storage::Schedule ended = schedule("ended");
  ended.end_at_unix = now();
  storage::Schedule not_started = schedule("not-started");
  not_started.start_at_unix = now() + 60;
  for (const auto& s : {late, early, ended, not_started}) put(s);
  handle_.request_run_now("not-started");
  handle_.request_run_now("ten");
  ASSERT_TRUE(tick());
  const auto events = pages_.payloads("schedule:event");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_NE(events[0].find(R"("scheduleId":"ten")"), std::string::npos);
  EXPECT_NE(events[1].find(R"("kind":"runFinished","scheduleId":"ten")"), std::string::npos);
  EXPECT_NE(events[2].find(R"("scheduleId":"ten-oh-five")"), std::string::npos);
  EXPECT_EQ(run_count("ended") + run_count("not-started"), 0);
  EXPECT_FALSE(handle_.take_run_now("ten"));        // taken by its dispatch
  EXPECT_TRUE(handle_.take_run_now("not-started"));  // waits until it comes due
}

TEST_F(SchedulerTick, AnUnreadableRowCostsOnlyItsOwnSchedule) {
  put(schedule("good"));
  exec("INSERT INTO schedules (id, name, instructions, cron_expression, start_at_unix, next_run_at_unix, "
       "created_at_unix, kind) VALUES ('broken', 'n', 'i', '* * * * *', 0, 'soon', 0, 'reminder')");
  ASSERT_TRUE(tick());
  EXPECT_EQ(run_count("good"), 1);
  const auto skipped = log_.find("scheduler: skipping unreadable schedule");
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->fields.at("id"), "broken");
  const auto listed = storage::list_schedules(*storage_);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message, "collect list_schedules");
}

TEST_F(SchedulerTick, TheSweepClosesEveryRunBegunBeforeThisProcessOncePerVault) {
  put(schedule("r"));
  exec("UPDATE schedules SET paused = 1");
  const std::int64_t t = now();
  auto open_run = [&](const std::string& id, std::int64_t started) {
    exec("INSERT INTO schedule_runs (id, schedule_id, started_at_unix, status) VALUES ('" + id + "', 'r', " +
         std::to_string(started) + ", 'running')");
  };
  open_run("31-minutes", t - 31 * 60);
  open_run("10-minutes", t - 10 * 60);
  mounted_ = false;
  ASSERT_TRUE(tick());  // signed out: nothing to sweep yet
  EXPECT_EQ(number("SELECT COUNT(*) FROM schedule_runs WHERE status = 'running'"), 2);

  clock_.advance(std::chrono::minutes(20));  // the vault mounts late, as after a slow sign-in
  mounted_ = true;
  ASSERT_TRUE(tick());
  EXPECT_EQ(texts("SELECT id || '|' || status || '|' || finished_at_unix || '|' || error_message FROM schedule_runs "
                  "ORDER BY id"),
            (std::vector<std::string>{
                "10-minutes|failed|" + std::to_string(now()) + "|Run abandoned (app restart while running).",
                "31-minutes|failed|" + std::to_string(now()) + "|Run abandoned (app restart while running)."}));
  EXPECT_EQ(log_.find("scheduler: marked orphaned runs as failed")->fields.at("swept"), "2");

  open_run("later", t - 3600);
  ASSERT_TRUE(tick());  // once per vault
  EXPECT_EQ(number("SELECT COUNT(*) FROM schedule_runs WHERE status = 'running'"), 1);
}

// Counts ticks (each asks for pending tasks) and can hold one tick or make it fail or throw.
struct TickProbe final : TasksDispatcher {
  base::Result<std::vector<PendingTask>> list_pending_tasks(storage::Storage&) override {
    std::unique_lock lock(mutex);
    const int n = ++ticks;
    changed.notify_all();
    if (n == hold_tick) changed.wait(lock, [&] { return released; });
    if (n == throw_tick) throw std::runtime_error("boom");
    if (n == fail_tick) return base::fail("tasks table is gone");
    return std::vector<PendingTask>{};
  }
  base::Status dispatch_one(const PendingTask&, std::stop_token) override { return {}; }
  bool wait_ticks(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return ticks >= n; });
  }
  int count() {
    std::lock_guard lock(mutex);
    return ticks;
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  int ticks = 0;
  int hold_tick = 0, throw_tick = 0, fail_tick = 0;
  bool released = false;
};

class SchedulerLoop : public SchedulerTick {
 protected:
  void start() {
    env_.tasks = [probe = probe_] { return probe; };
    loop_ = base::OwnedTask("scheduler", [this](std::stop_token stop) { scheduler_loop(env_, handle_, stop); });
  }
  void TearDown() override {
    probe_->release();
    loop_.stop();
  }
  // Lets the loop reach its next wait, then moves time on.
  void advance(std::chrono::seconds d) {
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(d);
  }
  std::shared_ptr<TickProbe> probe_ = std::make_shared<TickProbe>();
  base::OwnedTask loop_;
};

TEST_F(SchedulerLoop, TicksFiveSecondsAfterStartThenEveryMinuteAndAtOnceWhenPoked) {
  probe_->hold_tick = 1;
  start();
  advance(std::chrono::seconds(4));
  EXPECT_EQ(probe_->count(), 0);
  advance(std::chrono::seconds(1));
  ASSERT_TRUE(probe_->wait_ticks(1));
  for (int i = 0; i < 3; ++i) handle_.poke();  // three pokes while a tick runs give one more tick
  probe_->release();
  ASSERT_TRUE(probe_->wait_ticks(2));
  advance(std::chrono::seconds(59));
  EXPECT_EQ(probe_->count(), 2);
  advance(std::chrono::seconds(1));
  ASSERT_TRUE(probe_->wait_ticks(3));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  handle_.poke();  // the loop is waiting: a tick at once
  ASSERT_TRUE(probe_->wait_ticks(4));
}

TEST_F(SchedulerLoop, AFailingOrPanickingTickIsLoggedAndTheLoopKeepsItsPace) {
  probe_->fail_tick = 1;
  probe_->throw_tick = 2;
  start();
  advance(std::chrono::seconds(5));
  ASSERT_TRUE(probe_->wait_ticks(1));
  advance(std::chrono::seconds(60));
  ASSERT_TRUE(probe_->wait_ticks(2));
  advance(std::chrono::seconds(60));
  ASSERT_TRUE(probe_->wait_ticks(3));
  const auto failed = log_.find("scheduler tick failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->fields.at("error"), "tasks table is gone");
  const auto panicked = log_.find("scheduler tick PANICKED — scheduler recovered and will keep ticking");
  ASSERT_TRUE(panicked);
  EXPECT_EQ(panicked->level, log::Level::Error);
  EXPECT_EQ(panicked->fields.at("error"), "boom");
}

}  // namespace
}  // namespace vantlecor::scheduler::test
