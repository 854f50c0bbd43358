// Schedule runs: every path of a run checked in its row, its schedule, its events, its toast and
// its delivery; the run row that cannot be opened; closing and moving on as one transaction.
#include <gtest/gtest.h>

#include "scheduler/dispatcher.h"
#include "scheduler/loop.h"
#include "scheduler_test_support.h"
#include "support/scoped_time_zone.h"

namespace vantlecor::scheduler::test {
namespace {

constexpr std::int64_t kNinePm = kMondayEight + 13 * 3600;  // 21:00 UTC

class ScheduleRuns : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    set_now(kNinePm);
  }
  base::Status run(const storage::Schedule& s, bool run_now = false) {
    return dispatcher::dispatch_one(env_, s, run_now);
  }
  std::size_t deliveries() { return relay_->requests().size(); }
  std::size_t toasts() { return pages_.payloads("suggestion:show").size(); }
  vantlecor::test::ScopedTimeZone zone_{"UTC"};
};

TEST_F(ScheduleRuns, EveryPathIsRecordedWithItsToastDeliveryAndNextTime) {
  const std::string muted = dispatcher::muted_delivery_note("09:00", "17:00");
  EXPECT_EQ(muted,
            "Delivery to your reach-me channel was muted — this ran outside your working hours (09:00–17:00). Shown "
            "in-app only.");
  struct Case {
    std::string what;
    std::string kind;
    std::string cron = "0 * * * *";
    bool cloud = true;
    std::string base = "relay";
    bool token = true;
    bool runner = true;
    bool local_ready = false;
    std::optional<std::string> refresh_error;
    bool business_hours_only = true;
    bool hours = true;
    std::optional<std::string> channel;
    bool run_now = false;
    std::string row;
    std::size_t toasts;
    std::size_t deliveries;
    std::string times;  // paused|last|next, with C for the close time and X for the old next run
  };
  const std::string next_hour = std::to_string(kNinePm + 3600);
  const std::string agent_done = "done|Three new messages from Ada.|-|cloud|";
  const std::vector<Case> cases = {
      {.what = "a reminder", .kind = "reminder", .row = "done|Do s|-|reminder|-", .toasts = 1, .deliveries = 1,
       .times = "1|NULL|X"},
      {.what = "a recurring reminder outside the working hours is never muted", .kind = "reminder-recurring",
       .row = "done|Do s|-|reminder|-", .toasts = 1, .deliveries = 1, .times = "0|C|" + next_hour},
      {.what = "cloud off and no local model", .kind = "agent", .cloud = false,
       .row = "skipped|-|" + std::string(dispatcher::kCloudOffNoLocal) + "|-|-", .toasts = 0, .deliveries = 0,
       .times = "0|C|" + next_hour},
      {.what = "cloud off with the local model", .kind = "agent", .cloud = false, .local_ready = true,
       .row = "done|Three new messages from Ada.|-|local|" + muted, .toasts = 1, .deliveries = 0,
       .times = "0|C|" + next_hour},
      {.what = "signed out", .kind = "agent", .token = false,
       .row = "failed|-|Sign in to Vantlecor.AI to run scheduled tasks.|-|-", .toasts = 0, .deliveries = 0,
       .times = "0|C|" + next_hour},
      {.what = "no cloud address", .kind = "agent", .base = "",
       .row = "failed|-|Cloud AI URL is not configured.|-|-", .toasts = 0, .deliveries = 0,
       .times = "0|C|" + next_hour},
      {.what = "the refresh fails", .kind = "agent", .refresh_error = "Session expired. Please sign in again.",
       .row = "failed|-|Session expired. Please sign in again.|-|-", .toasts = 0, .deliveries = 0,
       .times = "0|C|" + next_hour},
      {.what = "no agent runner yet", .kind = "agent", .runner = false,
       .row = "failed|-|Scheduled agent runs are not available yet.|-|-", .toasts = 0, .deliveries = 0,
       .times = "0|C|" + next_hour},
      {.what = "a one-shot agent run that failed is paused", .kind = "agent-once", .runner = false,
       .row = "failed|-|Scheduled agent runs are not available yet.|-|-", .toasts = 0, .deliveries = 0,
       .times = "1|NULL|X"},
      {.what = "muted outside the working hours", .kind = "agent", .row = agent_done + muted, .toasts = 1,
       .deliveries = 0, .times = "0|C|" + next_hour},
      {.what = "run now is never muted", .kind = "agent", .run_now = true, .row = agent_done + "-", .toasts = 1,
       .deliveries = 1, .times = "0|C|" + next_hour},
      {.what = "business hours off", .kind = "agent", .business_hours_only = false, .row = agent_done + "-",
       .toasts = 1, .deliveries = 1, .times = "0|C|" + next_hour},
      {.what = "no working hours", .kind = "agent", .hours = false, .row = agent_done + "-", .toasts = 1,
       .deliveries = 1, .times = "0|C|" + next_hour},
      {.what = "in-app only", .kind = "agent", .channel = "InApp", .row = agent_done + "-", .toasts = 1,
       .deliveries = 0, .times = "0|C|" + next_hour},
      {.what = "any other kind runs as an agent", .kind = "digest", .business_hours_only = false,
       .row = agent_done + "-", .toasts = 1, .deliveries = 1, .times = "0|C|" + next_hour},
      {.what = "a cron text gone bad pauses it and keeps its next run", .kind = "agent", .cron = "0 9 * *",
       .business_hours_only = false, .row = agent_done + "-", .toasts = 1, .deliveries = 1, .times = "1|C|X"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = "s" + std::to_string(n++);
    settings_.enabled = c.cloud;
    settings_.api_base_url = c.base == "relay" ? relay_->url() : c.base;
    token_ = c.token ? std::optional<std::string>("session-token") : std::nullopt;
    agent_ = c.runner ? std::make_shared<ScriptedAgent>() : nullptr;
    local_ready_ = c.local_ready;
    refresh_error_ = c.refresh_error;
    if (c.hours) {
      set_profile(R"({"workingHours":{"start":"09:00","end":"17:00"}})");
    } else {
      exec("DELETE FROM identity_profile");
    }
    storage::Schedule s = schedule(id, c.kind);
    s.instructions = "Do s";
    s.cron_expression = c.cron;
    s.delivery_business_hours_only = c.business_hours_only;
    s.delivery_channel = c.channel;
    put(s);
    const std::size_t toasts_before = toasts(), deliveries_before = deliveries();
    ASSERT_TRUE(run(s, c.run_now));
    EXPECT_EQ(runs(id), std::vector<std::string>{c.row});
    EXPECT_EQ(toasts() - toasts_before, c.toasts);
    EXPECT_EQ(deliveries() - deliveries_before, c.deliveries);
    std::string expected_times = c.times;
    if (auto at = expected_times.find('C'); at != std::string::npos) expected_times.replace(at, 1, std::to_string(now()));
    if (auto at = expected_times.find('X'); at != std::string::npos)
      expected_times.replace(at, 1, std::to_string(s.next_run_at_unix));
    EXPECT_EQ(times(id), expected_times);
  }
  EXPECT_EQ(log_.count("scheduler: delivery suppressed — outside working-hours window"), 2);
  ASSERT_TRUE(log_.find("scheduler: bad cron after run — pausing schedule"));
  EXPECT_EQ(log_.find("scheduler: bad cron after run — pausing schedule")->fields.at("cron"), "0 9 * *");
}

TEST_F(ScheduleRuns, ARunTellsTheWindowsAndShowsItsToastAndDeliversItsResult) {
  storage::Schedule s = schedule("stretch");
  s.name = "  Stretch  ";
  s.instructions = "Stand up and stretch.";
  s.delivery_channel = "Telegram";
  s.delivery_fallback = "Email";
  put(s);
  ASSERT_TRUE(run(s));
  const std::string run_id = texts("SELECT id FROM schedule_runs").at(0);
  EXPECT_EQ(pages_.payloads("schedule:event"),
            (std::vector<std::string>{
                R"({"kind":"runStarted","scheduleId":"stretch","run_id":")" + run_id + R"("})",
                R"({"kind":"runFinished","scheduleId":"stretch","run_id":")" + run_id + R"(","status":"done"})"}));
  EXPECT_EQ(pages_.payloads("suggestion:show"),
            std::vector<std::string>{R"({"detectorId":"reminder","instanceKey":"reminder:)" + run_id +
                                     R"(","title":"Stretch","subtitle":"Stand up and stretch.",)"
                                     R"("primaryAction":{"kind":"dismiss"},"primaryLabel":"Got it","ttlSeconds":30})"});
  ASSERT_EQ(relay_->requests().size(), 1u);
  const auto request = relay_->requests()[0];
  EXPECT_EQ(request.target, "/api/proactive/deliver");
  EXPECT_EQ(request.header("authorization"), "Bearer session-token");
  EXPECT_EQ(request.body,
            R"({"title":"  Stretch  ","body":"Stand up and stretch.","channel":"Telegram","fallback":"Email"})");
}

TEST_F(ScheduleRuns, WithoutASessionAtDeliveryTheToastStillShows) {
  token_.reset();
  put(schedule("r"));
  ASSERT_TRUE(run(schedule("r")));
  EXPECT_EQ(runs("r"), std::vector<std::string>{"done|Do r|-|reminder|-"});
  EXPECT_EQ(toasts(), 1u);
  EXPECT_EQ(deliveries(), 0u);
  ASSERT_TRUE(log_.find("scheduler: skipping delivery — not signed in"));
  EXPECT_EQ(log_.find("scheduler: skipping delivery — not signed in")->fields.at("id"), "r");
}

TEST_F(ScheduleRuns, WithNoVaultNothingIsWrittenAndTheScheduleStaysDue) {
  put(schedule("r"));
  mounted_ = false;
  ASSERT_TRUE(run(schedule("r")));
  EXPECT_EQ(number("SELECT COUNT(*) FROM schedule_runs"), 0);
  EXPECT_EQ(times("r"), "0|NULL|" + std::to_string(now()));
  EXPECT_EQ(log_.count("scheduler: no vault — skipping run"), 1);
}

TEST_F(ScheduleRuns, ARunRowThatCannotBeOpenedEndsTheRunBeforeAnythingHappens) {
  put(schedule("r"));
  exec("CREATE TRIGGER refuse_runs BEFORE INSERT ON schedule_runs BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  const auto ran = run(schedule("r"));
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, "open schedule_runs row");
  EXPECT_TRUE(pages_.payloads("schedule:event").empty());
  EXPECT_EQ(times("r"), "0|NULL|" + std::to_string(now()));
}

// Closing the run and moving the schedule on either both happen or neither: a one-shot
// reminder whose pause fails is not left finished-but-due, and is tried again at the next tick.
TEST_F(ScheduleRuns, ClosingARunAndMovingItsScheduleOnAreOneTransaction) {
  put(schedule("r"));
  exec("CREATE TRIGGER refuse_pause BEFORE UPDATE ON schedules BEGIN SELECT RAISE(ABORT, 'injected'); END");
  ASSERT_TRUE(run(schedule("r")));
  EXPECT_EQ(runs("r"), std::vector<std::string>{"running|-|-|-|-"});
  EXPECT_EQ(times("r"), "0|NULL|" + std::to_string(now()));
  EXPECT_EQ(toasts(), 0u);
  EXPECT_EQ(deliveries(), 0u);
  const auto warned = log_.find("scheduler: failed to close schedule_runs row");
  ASSERT_TRUE(warned);
  EXPECT_EQ(warned->fields.at("id"), "r");
  EXPECT_EQ(warned->fields.at("run_id"), texts("SELECT id FROM schedule_runs").at(0));

  exec("DROP TRIGGER refuse_pause");
  SchedulerHandle handle;
  OrphanSweep sweep{.process_started_at = now() - 10, .swept_users = {"user-1"}};
  ASSERT_TRUE(scheduler_tick(env_, handle, sweep));
  EXPECT_EQ(runs("r"), (std::vector<std::string>{"running|-|-|-|-", "done|Do r|-|reminder|-"}));
  EXPECT_EQ(times("r"), "1|NULL|" + std::to_string(now()));
  EXPECT_EQ(toasts(), 1u);
  EXPECT_EQ(deliveries(), 1u);
}

}  // namespace
}  // namespace vantlecor::scheduler::test
