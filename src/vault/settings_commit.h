// The one way the settings of the mounted vault change: every settings writer hands
// config_commit a change of the live record, and the commit saves the result, makes it live
// and brings the parts that read the settings only when they start into line with it.
#pragma once

#include <functional>
#include <string_view>

#include "base/result.h"
#include "config/config.h"

namespace vantlecor::base {
class StateStore;
}
namespace vantlecor::vault {
struct MountedVault;
}

namespace vantlecor::vault {

inline constexpr std::string_view kConfigLogTarget = "vantlecor_desktop_lib::commands::config";

// When a commit restarts the document indexer.
enum class IndexerRestart {
  WhenChanged,             // its folders, switch or exclusion patterns changed
  WhenEnabledWithFolders,  // the new record has it on with at least one folder (first-run set-up)
};

// True when the indexer must restart to follow a change from `before` to `after`: another
// folder list (paths compared component by component, `\` and `/` alike, letter case counts),
// another switch, or other exclusion patterns (by position, byte for byte). The extensions,
// the seeded folder and the battery switch alone restart nothing.
bool indexer_settings_changed(const config::DocumentIndexerConfig& before, const config::DocumentIndexerConfig& after);

// Builds the new record from the live one; its error leaves everything as it was.
using Change = std::function<base::Result<config::Config>(const config::Config& live)>;

// In the vault's writer turn, from reading the live record to the last reaction: builds the
// new record, puts the cloud address through the allowlist, saves the record (a failed save
// answers its own top-level text and changes nothing), sets the cloud and launcher-dock
// switches, swaps the record in, restarts the document indexer when `restart` asks for it and
// re-applies the detector settings. Returns the record now live.
base::Result<config::Config> config_commit(const base::StateStore& app, const vault::MountedVault& vault,
                                           const Change& change, IndexerRestart restart = IndexerRestart::WhenChanged);

}  // namespace vantlecor::vault
