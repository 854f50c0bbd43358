// Set-up's start of the knowledge-extraction workers: the triple-extraction worker and the note
// extractor's scheduler, over the mounted vault, its settings and the session.
#pragma once

#include <optional>

#include "base/result.h"
#include "inbound/cloud_settings.h"

namespace vantlecor::vault {
class VaultRegistry;
}

namespace vantlecor::lib {

struct SetupContext;

// The mounted vault's cloud-inference switch and base address, read under the settings' lock;
// none while no vault is mounted.
std::optional<inbound::CloudSettingsCopy> mounted_cloud_settings(const vault::VaultRegistry& registry);

// Registers and starts the triple-extraction worker ("TripleExtractionWorker", task
// "triple-worker") and starts the note scheduler (task "note-extractor"). The local model's
// slot is not registered yet, so with cloud AI off a message is skipped.
base::Status setup_extraction_workers(SetupContext& c);

}  // namespace vantlecor::lib
