#include "lib/extraction_workers.h"

#include "auth/auth.h"
#include "config/config.h"
#include "inbound/note_scheduler.h"
#include "inbound/triple_worker.h"
#include "lib/app_setup.h"
#include "lib/local_backend_source.h"
#include "lib/setup_record.h"
#include "platform/power.h"
#include "vault/registry.h"
#include "vault/settings_handle.h"

namespace vantlecor::lib {

std::optional<inbound::CloudSettingsCopy> mounted_cloud_settings(const vault::VaultRegistry& registry) {
  const auto settings = vault::vault_config(registry);
  if (!settings) return std::nullopt;
  return settings->read([](const config::Config& config) {
    return inbound::CloudSettingsCopy{.enabled = config.cloud_inference.enabled,
                                      .api_base_url = config.cloud_inference.api_base_url};
  });
}

base::Status setup_extraction_workers(SetupContext& c) {
  auto worker = std::make_shared<inbound::TripleExtractionWorker>();
  inbound::TripleWorkerSteps steps;
  steps.storage = [registry = c.registry] { return vault::vault_storage(*registry); };
  steps.cloud_settings = [registry = c.registry] { return mounted_cloud_settings(*registry); };
  steps.valid_jwt = [auth = c.auth](std::string_view base_url) { return auth->refresher().valid_jwt(base_url); };
  steps.local_backend = device_choice_backend_source(c.state);
  steps.clock = c.options.clock;
  worker->start(std::move(steps));
  c.record.started("triple-worker");
  c.manage("TripleExtractionWorker", worker);

  inbound::NoteSchedulerSteps notes;
  notes.storage = [registry = c.registry] { return vault::vault_storage(*registry); };
  notes.cloud_settings = [registry = c.registry] { return mounted_cloud_settings(*registry); };
  notes.valid_jwt = [auth = c.auth](std::string_view base_url) { return auth->refresher().valid_jwt(base_url); };
  notes.on_battery = [] { return platform::is_on_battery(); };
  notes.clock = c.options.clock;
  c.start(base::OwnedTask("note-extractor", [notes = std::move(notes)](std::stop_token stop) {
    inbound::note_extractor_scheduler(notes, stop);
  }));
  return {};
}

}  // namespace vantlecor::lib
