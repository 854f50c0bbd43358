#include "lib/mcp_server_start.h"

#include "base/log.h"
#include "base/state_store.h"
#include "base/task_set.h"
#include "lib/log_target.h"
#include "vault/registry.h"
#include "vault/settings_handle.h"

namespace vantlecor::lib {

namespace {

enum class McpAttempt { Ended, Failed };

McpAttempt mcp_attempt(const base::StateStore& app) {
  auto registry = app.get<vault::VaultRegistry>();
  if (!registry) return McpAttempt::Ended;
  auto settings = vault::vault_config(*registry);
  if (!settings) return McpAttempt::Ended;
  const config::McpConfig mcp = settings->read([](const config::Config& c) { return c.mcp; });
  if (!mcp.enabled) return McpAttempt::Ended;
  auto handle = app.get<McpServerHandle>();
  if (!handle || handle->running_port()) return McpAttempt::Ended;
  auto port = handle->bind_serve(mcp.port);
  if (!port) {
    log::warn(kTarget, "Vault MCP start failed — retrying in 30s", {log::text("error", port.error().message)});
    return McpAttempt::Failed;
  }
  log::info(kTarget, "Vault MCP server started", {log::display("port", *port)});
  return McpAttempt::Ended;
}

}  // namespace

void mcp_server_start(const base::StateStore& app, base::Clock& clock, std::stop_token stop) {
  while (mcp_attempt(app) == McpAttempt::Failed) {
    if (!clock.sleep_for(kMcpRetryWait, stop)) return;
  }
}

bool McpServerStarter::start_once() {
  if (started_.exchange(true)) return false;
  // The task outlives this starter (the boot sign-in drops it when it ends); it holds only what
  // outlives the run's tasks: the state store and the clock.
  tasks_.add(base::OwnedTask(
      "mcp-start", [&app = app_, &clock = clock_](std::stop_token stop) { mcp_server_start(app, clock, stop); }));
  return true;
}

}  // namespace vantlecor::lib
