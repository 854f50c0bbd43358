#include "vault/settings_commit.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/state_store.h"
#include "config/cloud_address.h"
#include "platform/autostart.h"
#include "platform/credential_store.h"
#include "vault/config_store.h"
#include "vault/lifecycle/autostart_sync.h"
#include "vault/lifecycle/services.h"
#include "vault/registry.h"
#include "vault/settings_handle.h"

namespace vantlecor::vault {

namespace {

// The components of a folder path written with either separator; empty components (repeated
// or trailing separators) and "." inside the path do not count.
std::vector<std::string_view> folder_components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && !(part == "." && !out.empty())) out.push_back(part);
    start = end + 1;
  }
  return out;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  // A leading separator is the root and must stay apart from a relative path.
  const std::string& sa = a.native();
  const std::string& sb = b.native();
  const bool rooted_a = !sa.empty() && (sa.front() == '/' || sa.front() == '\\');
  const bool rooted_b = !sb.empty() && (sb.front() == '/' || sb.front() == '\\');
  return rooted_a == rooted_b && folder_components(sa) == folder_components(sb);
}

bool restart_wanted(IndexerRestart rule, const config::DocumentIndexerConfig& before,
                    const config::DocumentIndexerConfig& after) {
  switch (rule) {
    case IndexerRestart::WhenChanged: return indexer_settings_changed(before, after);
    case IndexerRestart::WhenEnabledWithFolders: return after.enabled && !after.folders.empty();
  }
  return false;
}

}  // namespace

bool indexer_settings_changed(const config::DocumentIndexerConfig& before, const config::DocumentIndexerConfig& after) {
  if (!std::equal(before.folders.begin(), before.folders.end(), after.folders.begin(), after.folders.end(),
                  same_folder)) {
    return true;
  }
  if (before.enabled != after.enabled) return true;
  return before.exclude_patterns != after.exclude_patterns;
}

base::Result<config::Config> config_commit(const base::StateStore& app, const vault::MountedVault& vault,
                                           const Change& change, IndexerRestart restart) {
  vault::SettingsHandle& settings = *vault.config;
  auto turn = settings.writer_turn();

  config::Config next = VTRY(change(settings.copy()));
  next.cloud_inference.api_base_url = config::api_base_url(next.cloud_inference.api_base_url);

  auto store = app.get<platform::CredentialStore>();
  if (!store) return base::fail("no credential store is registered");
  if (auto saved = vault::config_save_file(*store, vault.user_id_hash, next); !saved) {
    // The cause (a full disk, a locked keyring) goes with the answer and into the log.
    log::warn(kConfigLogTarget, "settings not saved", {log::text("error", saved.error().chain())});
    return base::fail(std::move(saved).error());
  }

  vault::CLOUD_AI_ENABLED.exchange(next.cloud_inference.enabled);
  vault::LAUNCHER_DOCK_ENABLED.exchange(next.launcher_dock.enabled);
  const config::Config before = settings.swap(next);

  if (auto autostart = app.get<platform::Autostart>(); autostart && before.autostart_enabled != next.autostart_enabled) {
    lifecycle::autostart_sync(*autostart, next.autostart_enabled, lifecycle::AutostartCause::UserRequest);
  }

  if (restart_wanted(restart, before.document_indexer, next.document_indexer) &&
      vault::lifecycle::document_indexer_restart(app, next.document_indexer, vault.storage) &&
      restart == IndexerRestart::WhenChanged) {
    log::info(kConfigLogTarget, "document indexer fully restarted (walker + watcher) after config change");
  }

  auto detectors = app.get<vault::lifecycle::DetectorRegistry>();
  auto registry = app.get<vault::VaultRegistry>();
  if (detectors && registry) detectors->apply_config(*registry);
  return next;
}

}  // namespace vantlecor::vault
