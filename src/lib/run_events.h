// The run-event hook the shell's event loop calls for every event. It acts on the exit
// request only: it stops the local model server (waiting a bounded time, then killing it),
// asks the run's tasks to stop (waiting at most 2 s for them in all) and optimises the
// mounted vault database. It never prevents the exit.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/task.h"

namespace vantlecor::base {
class Clock;
class StateStore;
}  // namespace vantlecor::base

namespace vantlecor::lib {

enum class RunEventKind { Ready, Window, Tray, ExitRequested, Exit };

// The background maintenance loops set-up starts; the exit stops them before the last
// optimise. Touched only on the shell's loop.
struct MaintenanceLoops {
  base::OwnedTask backfill;
  base::OwnedTask retention;
};

// The start-up sign-in mounts the vault on a pool thread that nothing joins. The exit waits
// for it to end before it touches the vault or lets the process end under it: a mount cut off
// by the process's exit would run against storage that is already torn down. Notified once, by
// that task.
struct BootSignIn {
  std::shared_ptr<base::Wakeup> ended = std::make_shared<base::Wakeup>();
};

struct RunEvent {
  RunEventKind kind = RunEventKind::Ready;
  std::optional<int> exit_code;  // carried by an exit request
};

// The local model server as the exit needs it; registered in the state store by the
// inference runtime.
class ModelServerShutdown {
 public:
  virtual ~ModelServerShutdown() = default;
  // Stops the server if one runs and empties its slot; logs its own failures.
  virtual void shutdown() = 0;
  // Ends the server's process at once; used when shutdown() takes too long.
  virtual void kill() = 0;
};

struct RunEventOptions {
  base::Clock* clock = nullptr;  // default: the real clock
  std::chrono::milliseconds server_stop_wait{5000};
  // The run's tasks (base::TaskSet) are waited for this long in all.
  std::chrono::milliseconds task_stop_wait{2000};
  // The start-up sign-in is waited for at most this long.
  std::chrono::milliseconds boot_sign_in_wait{15000};
};

void app_on_run_event(base::StateStore& app, RunEvent event, const RunEventOptions& options = {});

}  // namespace vantlecor::lib
