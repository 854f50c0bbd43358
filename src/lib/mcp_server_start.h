// Bringing up the local MCP endpoint after the boot sign-in mounted a vault: one attempt per
// turn, reading the vault's settings afresh each time, and a 30-second wait after a start that
// failed (typically a port held by another program), for as long as the run lasts, the vault
// stays mounted and the setting stays on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>

#include "base/clock.h"
#include "base/result.h"

namespace vantlecor::base {
class StateStore;
class TaskSet;
}  // namespace vantlecor::base

namespace vantlecor::lib {

// The running MCP server's slot, registered by the MCP server. Thread-safe in its
// implementations: commands and the start below may call it at the same time.
class McpServerHandle {
 public:
  virtual ~McpServerHandle() = default;
  // The port a running server listens on; none when no server runs.
  virtual std::optional<std::uint16_t> running_port() = 0;
  // Binds 127.0.0.1:`port`, serves in the background and records the server here; returns
  // the listening port, or the failure's message (already logged by the server).
  virtual base::Result<std::uint16_t> bind_serve(std::uint16_t port) = 0;
};

inline constexpr std::chrono::seconds kMcpRetryWait{30};

// Runs attempts until the server started, an attempt ended quietly (no registry, no vault,
// switched off, no handle, already running) or `stop` is requested.
void mcp_server_start(const base::StateStore& app, base::Clock& clock, std::stop_token stop);

// Starts mcp_server_start as a task of `tasks`, at most once per object: the run keeps one,
// and only the boot sign-in calls it, after a mount. Thread-safe (atomic flag).
class McpServerStarter {
 public:
  McpServerStarter(const base::StateStore& app, base::Clock& clock, base::TaskSet& tasks)
      : app_(app), clock_(clock), tasks_(tasks) {}
  // True when this call started the task.
  bool start_once();

 private:
  const base::StateStore& app_;
  base::Clock& clock_;
  base::TaskSet& tasks_;
  std::atomic<bool> started_{false};
};

}  // namespace vantlecor::lib
