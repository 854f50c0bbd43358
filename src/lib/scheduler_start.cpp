#include "lib/scheduler_start.h"

#include "auth/auth.h"
#include "config/cloud_address.h"
#include "inference/lazy.h"
#include "lib/app_setup.h"
#include "lib/extraction_workers.h"
#include "scheduler/loop.h"
#include "vault/registry.h"

namespace vantlecor::lib {

base::Status start_scheduler(SetupContext& c) {
  auto handle = std::make_shared<scheduler::SchedulerHandle>();
  auto env = std::make_shared<scheduler::SchedulerEnv>();
  env->clock = c.options.clock;
  env->shell = &c.shell;
  env->vault = [registry = c.registry]() -> std::optional<scheduler::MountedVault> {
    auto mounted = vault::vault_active_snapshot(*registry);
    if (!mounted || !mounted->storage) return std::nullopt;
    return scheduler::MountedVault{mounted->user_id_hash, mounted->storage};
  };
  env->cloud_settings = [registry = c.registry] { return mounted_cloud_settings(*registry); };
  env->stored_jwt = [auth = c.auth] { return auth->tokens().stored_jwt_unchecked(); };
  env->valid_jwt = [auth = c.auth](std::string_view base_url) { return auth->refresher().valid_jwt(base_url); };
  env->local_model_ready = [&state = c.state] {
    const auto slot = state.get<inference::LazyBackend>();
    return slot && slot->local_inference_enabled();
  };
  env->resolve_base_url = [](std::string_view configured) { return config::cloud_call_base_url(configured); };
  env->agent_runner = [&state = c.state] { return state.get<scheduler::ScheduledAgentRunner>(); };
  env->tasks = [&state = c.state] { return state.get<scheduler::TasksDispatcher>(); };
  env->detector_runner = [&state = c.state] { return state.get<scheduler::DetectorSuggestions>(); };
  env->phones = std::make_shared<scheduler::NoPairedPhones>();
  c.manage("SchedulerHandle", handle);
  c.start(base::OwnedTask("scheduler", [env, handle](std::stop_token stop) {
    scheduler::scheduler_loop(*env, *handle, std::move(stop));
  }));
  return {};
}

}  // namespace vantlecor::lib
