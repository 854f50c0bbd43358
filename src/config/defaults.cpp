// Default lists, section defaults, the default record and the cloud-drive probe.
#include <cstdlib>
#include <system_error>

#include "base/text.h"
#include "config/cloud_address.h"
#include "config/config.h"
#include "config/model_paths.h"

namespace vantlecor::config {

std::string default_api_base_url_text() { return std::string(kDefaultApiBaseUrl); }

std::vector<std::string> default_exclude_patterns() {
  return {".git",      "node_modules", "target",
          ".vs",       "__pycache__",  ".DS_Store",
          "Thumbs.db", "$RECYCLE.BIN", "System Volume Information",
          "~$*",       "*.tmp",        "*.swp",
          "hts-cache", "hts-cache*",   ".httrack"};
}

std::vector<std::string> default_indexed_extensions() {
  return {"md", "txt", "docx", "pdf", "xlsx", "xls", "ods", "pptx", "csv", "eml"};
}

std::vector<std::string> forced_excluded_apps() {
  return {"1Password.exe",   "1Password-BrowserSupport.exe",
          "Bitwarden.exe",   "KeePass.exe",
          "KeePassXC.exe",   "LastPass.exe",
          "Dashlane.exe",    "NordPass.exe",
          "RoboForm.exe",    "Enpass.exe",
          "SafeInCloud.exe", "StickyPassword.exe",
          "Keeper.exe",      "KeeperPasswordManager.exe",
          "pwsafe.exe",      "Proton Pass.exe",
          "ProtonPass.exe",  "mSecure.exe",
          "Buttercup.exe",   "Authy Desktop.exe"};
}

std::vector<std::string> default_excluded_apps() {
  std::vector<std::string> apps = {
      "Code.exe",       "Code - Insiders.exe", "Cursor.exe",     "windsurf.exe",        "idea64.exe",
      "idea.exe",       "pycharm64.exe",       "webstorm64.exe", "rider64.exe",         "rubymine64.exe",
      "phpstorm64.exe", "clion64.exe",         "goland64.exe",   "WindowsTerminal.exe", "wt.exe"};
  auto forced = forced_excluded_apps();
  apps.insert(apps.end(), forced.begin(), forced.end());
  return apps;
}

SidekickConfig sidekick_defaults() {
  SidekickConfig s;
  s.quiet_hours_start = 22;
  return s;
}

Config config_default(const std::filesystem::path& app_data) {
  Config c;
  c.polling_interval_seconds = 10;
  c.capture_enabled = true;
  c.ocr_enabled = true;
  c.data_directory = base::utf8_lossy(app_data.native());
  c.privacy_filter_strictness = PrivacyFilterStrictness::Strict;
  c.inference = models_inference_paths(app_data);
  c.embedding = models_embed_paths(app_data);
  c.transcription = models_whisper_paths(app_data);
  c.sidekick = sidekick_defaults();
  c.hud_layout_epoch = kHudLayoutEpoch;
  return c;
}

Config config_default() { return config_default(app_data_or_relative()); }

namespace {

// Paths compare component by component: redundant separators do not matter, case does.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto norm = [](const std::filesystem::path& p) {
    auto n = p.lexically_normal();
    if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
    return n;
  };
  return norm(a) == norm(b);
}

}  // namespace

std::vector<SaveLocation> default_save_locations(const std::optional<std::filesystem::path>& profile,
                                                 const std::optional<std::string>& onedrive_env) {
  std::vector<SaveLocation> candidates;
  if (profile) {
    candidates.push_back({"Google Drive", *profile / "My Drive"});
    candidates.push_back({"Google Drive", *profile / "Google Drive"});
    candidates.push_back({"Dropbox", *profile / "Dropbox"});
    candidates.push_back({"OneDrive", *profile / "OneDrive"});
  }
  if (onedrive_env && !onedrive_env->empty() && base::is_valid_utf8(*onedrive_env)) {
    candidates.push_back({"OneDrive", std::filesystem::path(*onedrive_env)});
  }
  std::vector<SaveLocation> kept;
  for (auto& c : candidates) {
    std::error_code ec;
    if (!std::filesystem::is_directory(c.path, ec) || ec) continue;
    bool dup = false;
    for (const auto& k : kept) dup = dup || same_path(k.path, c.path);
    if (!dup) kept.push_back(std::move(c));
  }
  return kept;
}

// The user's home folder stands for the profile folder.
std::vector<SaveLocation> default_save_locations() {
  std::optional<std::filesystem::path> profile;
  if (const char* home = std::getenv("HOME"); home && *home) profile = std::filesystem::path(home);
  std::optional<std::string> onedrive;
  if (const char* v = std::getenv("OneDrive")) onedrive = std::string(v);
  return default_save_locations(profile, onedrive);
}

}  // namespace vantlecor::config
