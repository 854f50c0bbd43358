#include "lib/run_events.h"

#include "agent/loop_run.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/state_store.h"
#include "base/task_set.h"
#include "lib/log_target.h"
#include "storage/database.h"
#include "storage/optimize.h"
#include "vault/registry.h"

namespace vantlecor::lib {

namespace {

void stop_model_server(const std::shared_ptr<ModelServerShutdown>& server, base::Clock& clock,
                       std::chrono::milliseconds bound) {
  // A server that hangs in its stop must not keep the program from quitting.
  if (!base::finish_within(clock, bound, [server] { server->shutdown(); })) {
    log::warn(kTarget, "local model server did not stop in time on exit — killing it",
              {log::display("waited_ms", bound.count())});
    server->kill();
  }
}

}  // namespace

void app_on_run_event(base::StateStore& app, RunEvent event, const RunEventOptions& options) {
  if (event.kind != RunEventKind::ExitRequested) return;
  base::Clock& clock = options.clock != nullptr ? *options.clock : base::real_clock();

  if (auto boot = app.get<BootSignIn>();
      boot && clock.wait_for(*boot->ended, options.boot_sign_in_wait) != base::WaitResult::Notified) {
    log::warn(kTarget, "start-up sign-in still running on exit",
              {log::display("waited_ms", options.boot_sign_in_wait.count())});
  }

  if (auto server = app.get<ModelServerShutdown>()) {
    stop_model_server(server, clock, options.server_stop_wait);
    log::info(kTarget, "inference backend shut down on exit");
  }

  if (auto runs = app.get<agent::AgentRuns>(); runs && !runs->stop_all(clock, options.task_stop_wait)) {
    log::warn(kTarget, "agent runs did not stop in time on exit",
              {log::display("waited_ms", options.task_stop_wait.count())});
  }
  if (auto tasks = app.get<base::TaskSet>(); tasks && !tasks->stop_all(clock, options.task_stop_wait)) {
    log::warn(kTarget, "background tasks did not stop in time on exit",
              {log::display("waited_ms", options.task_stop_wait.count())});
  }
  if (auto loops = app.get<MaintenanceLoops>()) {
    loops->backfill.stop();
    loops->retention.stop();
  }

  if (auto registry = app.get<vault::VaultRegistry>()) {
    if (auto storage = vault::vault_storage(*registry)) {
      storage::storage_optimize(*storage);
      log::info(kTarget, "ran PRAGMA optimize on exit");
    }
  }
}

}  // namespace vantlecor::lib
