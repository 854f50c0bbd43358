#include "vault/config_store.h"

#include <set>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.h"
#include "base/text.h"
#include "config/cloud_address.h"
#include "config/conversions.h"
#include "config/model_paths.h"
#include "vault/paths.h"
#include "vault/settings_file.h"

namespace vantlecor::vault {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kConfigTarget = "vantlecor_desktop_lib::config";
constexpr std::string_view kVaultTarget = "vantlecor_desktop_lib::vault";

bool repair_cloud_address(config::Config& c) {
  std::string allowed = config::api_base_url(c.cloud_inference.api_base_url);
  if (allowed == c.cloud_inference.api_base_url) return false;
  c.cloud_inference.api_base_url = std::move(allowed);
  return true;
}

bool repair_transcription(config::Config& c) {
  if (c.transcription.enabled) return false;
  c.transcription.enabled = true;
  log::info(kConfigTarget, "re-enabled meeting transcription on config load (no longer user-toggleable)");
  return true;
}

bool backfill_exclusions(config::Config& c) {
  auto& apps = c.privacy_controls.excluded_apps;
  if (!apps.empty()) return false;
  apps = config::default_excluded_apps();
  log::info(kConfigTarget, "backfilled default app exclusions on config load", {log::display("count", apps.size())});
  return true;
}

bool merge_forced_exclusions(config::Config& c) {
  auto& apps = c.privacy_controls.excluded_apps;
  std::set<std::string> present;
  for (const auto& app : apps) present.insert(base::to_lower(app));
  std::vector<std::string> added;
  for (const auto& forced : config::forced_excluded_apps()) {
    if (present.insert(base::to_lower(forced)).second) {
      apps.push_back(forced);
      added.push_back(forced);
    }
  }
  if (added.empty()) return false;
  log::info(kConfigTarget, "merged forced-floor app exclusions into config (Electron messaging + password managers)",
            {log::display("apps", fmt::format("{}", added))});
  return true;
}

// Paths compared component by component: "a/b", "a//b", "a/./b" and "a/b/" are one folder.
std::vector<std::string> path_components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p) {
    const std::string s = part.string();
    if (s.empty() || (s == "." && !out.empty())) continue;
    out.push_back(s);
  }
  return out;
}

bool add_cloud_save_locations(config::Config& c) {
  auto& locations = c.document_output.save_locations;
  bool changed = false;
  for (auto& found : config::default_save_locations()) {
    const auto wanted = path_components(found.path);
    const bool known = std::any_of(locations.begin(), locations.end(),
                                   [&](const config::SaveLocation& l) { return path_components(l.path) == wanted; });
    if (known) continue;
    log::info(kConfigTarget, "detected cloud save location",
              {log::text("label", found.label), log::text("path", found.path.string())});
    locations.push_back(std::move(found));
    changed = true;
  }
  return changed;
}

// "name.tmp", with a dot that is not the name's first character; the case matters.
bool is_tmp_download(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "tmp") == 0;
}

// True when `folder` is `root` or lies below it, after resolving links and "..".
bool is_inside(const fs::path& folder, const fs::path& root) {
  std::error_code ec1, ec2;
  const fs::path f = fs::weakly_canonical(folder, ec1);
  const fs::path r = fs::weakly_canonical(root, ec2);
  if (ec1 || ec2 || r.empty()) return false;
  const auto fc = path_components(f), rc = path_components(r);
  return fc.size() >= rc.size() && std::equal(rc.begin(), rc.end(), fc.begin());
}

void remove_orphaned_downloads(const fs::path& model_path, const fs::path& models_dir) {
  const fs::path folder = model_path.parent_path();
  // Only the program's own model folders are cleaned: a setting pointing elsewhere must not
  // make the program delete the user's files.
  if (folder.empty() || !is_inside(folder, models_dir)) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name == ".." || !is_tmp_download(name)) continue;
    std::error_code type_ec;
    if (!fs::is_regular_file(entry.symlink_status(type_ec)) || type_ec) continue;
    std::error_code rm_ec;
    if (fs::remove(entry.path(), rm_ec) && !rm_ec) {
      log::info(kVaultTarget, "mount: removed orphaned .tmp download", {log::text("file", entry.path().string())});
    }
  }
}

}  // namespace

bool repair_loaded_config(config::Config& config) {
  bool changed = repair_cloud_address(config);
  changed |= repair_transcription(config);
  changed |= backfill_exclusions(config);
  changed |= merge_forced_exclusions(config);
  changed |= add_cloud_save_locations(config);
  return changed;
}

base::Result<ConfigLoad> config_load_for_user(platform::CredentialStore& store, std::string_view user_id_hash) {
  const fs::path path = VTRY(config_path(user_id_hash));
  auto text = VTRY(read_settings_file(store, user_id_hash, path));
  if (!text) return ConfigLoad{config::config_default(), false};
  auto parsed = config::config_from_text(*text);
  if (!parsed) return base::fail(base::Error::wrap("failed to parse config JSON", parsed.error()));
  ConfigLoad load{std::move(*parsed), false};
  load.repaired = repair_loaded_config(load.config);
  return load;
}

bool reconcile_inference_config(config::Config& config, const fs::path& models_dir) {
  auto& inference = config.inference;
  bool changed = false;
  std::error_code ec;
  if (!inference.model_path.empty() && inference.enabled && !fs::exists(inference.model_path, ec) && !ec) {
    log::warn(kVaultTarget,
              "mount: configured local model is missing (interrupted download?) — disabling local inference until "
              "re-downloaded",
              {log::text("model", inference.model_path.string())});
    inference.enabled = false;
    changed = true;
  }
  if (!inference.model_path.empty()) remove_orphaned_downloads(inference.model_path, models_dir);
  return changed;
}

bool reconcile_inference_config(config::Config& config) {
  return reconcile_inference_config(config, config::models_dir());
}

base::Status config_save_file(platform::CredentialStore& store, std::string_view user_id_hash,
                              const config::Config& config) {
  const fs::path path = VTRY(config_path(user_id_hash));
  auto text = config::config_to_text(config);
  if (!text) return base::fail(base::Error::wrap("failed to serialize config", text.error()));
  return write_settings_file(store, user_id_hash, path, *text);
}

}  // namespace vantlecor::vault
