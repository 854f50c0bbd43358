#include "scheduler/dispatcher.h"

#include <chrono>

#include <fmt/format.h>

#include "base/log.h"
#include "base/uuid.h"
#include "scheduler/events.h"
#include "storage/contact_lookups.h"
#include "storage/schedules.h"
#include "time_resolution/cron.h"

namespace vantlecor::scheduler::dispatcher {

namespace {

bool is_reminder(std::string_view kind) { return kind == "reminder" || kind == "reminder-recurring"; }
bool is_one_shot(std::string_view kind) { return kind == "reminder" || kind == "agent-once"; }

void emit_step(const SchedulerEnv& env, const ScheduleEvent& event) {
  if (env.shell == nullptr) return;
  if (auto sent = emit_schedule_event(*env.shell, event); !sent)
    log::warn(kDispatcherTarget, "scheduler: failed to emit schedule event", {log::text("error", sent.error().chain())});
}

RunOutcome failed(std::string_view error) { return {"failed", std::nullopt, std::string(error), std::nullopt}; }

RunOutcome agent_outcome(const SchedulerEnv& env, const storage::Schedule& schedule, const MountedVault& vault,
                         const inbound::CloudSettingsCopy& settings, std::stop_token stop) {
  const auto runner = env.agent_runner ? env.agent_runner() : nullptr;
  if (!settings.enabled) {
    if (!env.local_model_ready || !env.local_model_ready())
      return {"skipped", std::nullopt, std::string(kCloudOffNoLocal), std::nullopt};
    if (!runner) return failed(kAgentRunsUnavailable);
    return runner->run_agent_local({schedule, vault, "", "", stop});
  }
  if (!env.stored_jwt || !env.stored_jwt()) return failed(kSignInToRun);
  if (settings.api_base_url.empty()) return failed(kNoCloudUrl);
  const std::string base = env.resolve_base_url(settings.api_base_url);
  auto token = env.valid_jwt(base);
  if (!token) return failed(token.error().chain());
  if (!runner) return failed(kAgentRunsUnavailable);
  return runner->run_agent_cloud({schedule, vault, base, *token, stop});
}

// What closing the run does to its schedule: a one-shot kind is paused; a recurring one moves
// on to its next time after `closed_at`, or is paused when its cron text gives none.
storage::ScheduleAfterRun after_run(const storage::Schedule& schedule, std::int64_t closed_at) {
  storage::ScheduleAfterRun after{.schedule_id = schedule.id};
  if (is_one_shot(schedule.kind)) {
    after.pause = true;
    return after;
  }
  auto next = time_resolution::cron_next_after(schedule.cron_expression, closed_at);
  if (next) {
    after.advance = std::pair{closed_at, *next};
    return after;
  }
  log::warn(kDispatcherTarget, "scheduler: bad cron after run — pausing schedule",
            {log::text("id", schedule.id), log::text("cron", schedule.cron_expression),
             log::text("error", next.error().chain())});
  after.pause = true;
  after.advance = std::pair{closed_at, schedule.next_run_at_unix};
  return after;
}

}  // namespace

std::string muted_delivery_note(std::string_view start, std::string_view end) {
  return fmt::format(
      "Delivery to your reach-me channel was muted — this ran outside your working hours ({}–{}). Shown in-app only.",
      start, end);
}

base::Status dispatch_one(const SchedulerEnv& env, const storage::Schedule& schedule, bool run_now,
                          std::stop_token stop) {
  const std::string run_id = base::uuid_v4();
  const std::int64_t started_at = unix_now(*env.clock);
  const auto vault = env.vault ? env.vault() : std::nullopt;
  if (!vault) {
    log::info(kDispatcherTarget, "scheduler: no vault — skipping run", {log::text("id", schedule.id)});
    return {};
  }
  storage::Storage& store = *vault->storage;
  if (auto opened = storage::insert_schedule_run_running(store, run_id, schedule.id, started_at); !opened)
    return base::fail(base::Error::wrap("open schedule_runs row", std::move(opened).error()));
  emit_step(env, RunStarted{schedule.id, run_id});

  const inbound::CloudSettingsCopy settings =
      (env.cloud_settings ? env.cloud_settings() : std::nullopt).value_or(inbound::CloudSettingsCopy{});
  const RunOutcome outcome = is_reminder(schedule.kind)
                                 ? RunOutcome{"done", schedule.instructions, std::nullopt, std::string("reminder")}
                                 : agent_outcome(env, schedule, *vault, settings, stop);

  const auto hours = storage::read_working_hours(store);
  const bool in_app = schedule.delivery_channel == std::optional<std::string>("InApp");
  const bool finished = outcome.status == "done" && outcome.result_markdown.has_value();
  const bool muted = finished && !in_app && !run_now && !is_reminder(schedule.kind) &&
                     !delivery_in_working_hours(schedule.delivery_business_hours_only, hours, *env.clock);
  std::optional<std::string> note;
  if (muted) note = muted_delivery_note(hours->first, hours->second);

  const std::int64_t closed_at = unix_now(*env.clock);
  const storage::RunClose close{run_id,
                                closed_at,
                                outcome.status,
                                outcome.result_markdown,
                                outcome.error_message,
                                outcome.used_backend,
                                note};
  if (auto closed = storage::close_run_and_move_schedule(store, close, after_run(schedule, closed_at)); !closed) {
    // Nothing of the run was recorded as ended and the schedule is still due: the next tick
    // tries again, so neither the toast nor the delivery goes out for this attempt.
    log::warn(kDispatcherTarget, "scheduler: failed to close schedule_runs row",
              {log::text("id", schedule.id), log::text("run_id", run_id), log::text("error", closed.error().chain())});
    emit_step(env, RunFinished{schedule.id, run_id, outcome.status});
    return {};
  }

  if (finished && env.shell != nullptr) {
    const auto runner = env.detector_runner ? env.detector_runner() : nullptr;
    watch_reminder_fire(*env.shell, runner.get(), run_id, schedule.name, *outcome.result_markdown);
  }
  emit_step(env, RunFinished{schedule.id, run_id, outcome.status});

  if (!finished || in_app) return {};
  if (muted) {
    log::info(kDispatcherTarget, "scheduler: delivery suppressed — outside working-hours window",
              {log::text("id", schedule.id)});
    return {};
  }
  const auto token = env.stored_jwt ? env.stored_jwt() : std::nullopt;
  if (!token) {
    log::warn(kDispatcherTarget, "scheduler: skipping delivery — not signed in", {log::text("id", schedule.id)});
    return {};
  }
  const Delivery delivery{
      .channel = schedule.delivery_channel,
      .fallback = schedule.delivery_fallback,
      .base_url = settings.api_base_url.empty() ? std::string() : env.resolve_base_url(settings.api_base_url),
      .session_token = *token,
      .title = schedule.name,
      .body = *outcome.result_markdown,
      .kind = is_reminder(schedule.kind) ? "reminder_due" : "brief_ready",
  };
  (void)deliver_to_channel(delivery, {.phones = env.phones.get(), .relay_timeout = env.relay_timeout}, stop);
  return {};
}

}  // namespace vantlecor::scheduler::dispatcher
