// Loading a vault's settings at mount: defaults when there is nothing to read, the repairs
// with their log lines, a repaired record saved once, and the local model check with its
// clean-up of interrupted downloads (only inside the program's models folder).
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <set>

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "config/cloud_address.h"
#include "config/conversions.h"
#include "config/model_paths.h"
#include "crypto/cipher.h"
#include "support/log_capture.h"
#include "support/memory_credential_store.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "vault/config_store.h"
#include "vault/paths.h"
#include "vault/settings_file.h"
#include "vault_test_support.h"

namespace vantlecor::vault {
namespace {

using test::kUser;

namespace fs = std::filesystem;
using Store = test::MemoryCredentialStore;

constexpr std::string_view kConfigTarget = "vantlecor_desktop_lib::config";
constexpr std::string_view kVaultTarget = "vantlecor_desktop_lib::vault";

using vantlecor::test::ScopedEnv;

class ConfigStore : public ::testing::Test {
 protected:
  ConfigStore()
      : data_(tmp_.path() / "data"),
        home_(tmp_.path() / "home"),
        xdg_("XDG_DATA_HOME", data_.string()),
        home_env_("HOME", home_.string()),
        onedrive_("OneDrive", std::nullopt) {
    fs::create_directories(home_);
  }

  fs::path config_file() const { return *config_path(kUser); }
  // The default record, with the cloud address the allowlist keeps.
  static config::Config base_record() {
    config::Config c = config::config_default();
    c.cloud_inference.api_base_url = std::string(config::kDefaultApiBaseUrl);
    return c;
  }
  std::vector<std::string> config_lines() const { return logs_.messages(kConfigTarget); }

  test::TempDir tmp_;
  fs::path data_, home_;
  ScopedEnv xdg_, home_env_, onedrive_;
  Store store_;
  test::LogCapture logs_;
};

TEST_F(ConfigStore, NoFileGivesTheDefaultRecordWithoutRepairsOrLogs) {
  const auto load = config_load_for_user(store_, kUser);
  ASSERT_TRUE(load.has_value()) << load.error().chain();
  EXPECT_EQ(load->config, config::config_default());
  EXPECT_FALSE(load->repaired);
  EXPECT_TRUE(logs_.events().empty());
  EXPECT_EQ(store_.size(), 0u);
}

TEST_F(ConfigStore, SavedRecordIsTheExactTextSealedAndLoadsBackUnchanged) {
  config::Config c = base_record();
  c.polling_interval_seconds = 42;
  c.privacy_controls.excluded_domains = {"bank.example"};
  ASSERT_TRUE(config_save_file(store_, kUser, c).has_value());

  const std::string text = *config::config_to_text(c);
  const std::string raw = *base::read_file(config_file());
  ASSERT_EQ(raw.size(), text.size() + 28);
  const auto key = *store_.peek("VantlecorDesktop", "config-key-0123456789abcdef");
  const auto plain = crypto::aead_decrypt(crypto::Bytes(raw.begin(), raw.end()), key);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(std::string(plain->begin(), plain->end()), text);

  const auto load = config_load_for_user(store_, kUser);
  ASSERT_TRUE(load.has_value()) << load.error().chain();
  EXPECT_EQ(load->config, c);
  EXPECT_FALSE(load->repaired);
  EXPECT_TRUE(config_lines().empty());
}

struct RepairCase {
  std::string label;
  std::function<void(config::Config&, const fs::path& home)> arrange;
  std::vector<std::string> lines;  // config log lines at load, in order
  std::function<void(const config::Config&, const test::LogCapture&, const fs::path& home)> check;
};

// Each repair changes the record with its own log line; once the repaired record is saved,
// the next load finds nothing to repair.
TEST_F(ConfigStore, RepairsLogTheirLinesAndAreSavedOnce) {
  const std::string forced_line =
      "merged forced-floor app exclusions into config (Electron messaging + password managers)";
  const std::vector<RepairCase> cases = {
      {"transcription off",
       [](config::Config& c, const fs::path&) { c.transcription.enabled = false; },
       {"re-enabled meeting transcription on config load (no longer user-toggleable)"},
       [](const config::Config& c, const test::LogCapture&, const fs::path&) { EXPECT_TRUE(c.transcription.enabled); }},
      {"no exclusions",
       [](config::Config& c, const fs::path&) { c.privacy_controls.excluded_apps.clear(); },
       {"backfilled default app exclusions on config load"},  // the defaults already hold the forced names
       [](const config::Config& c, const test::LogCapture& logs, const fs::path&) {
         EXPECT_EQ(c.privacy_controls.excluded_apps, config::default_excluded_apps());
         EXPECT_EQ(logs.find("backfilled default app exclusions on config load")->fields.at("count"),
                   std::to_string(config::default_excluded_apps().size()));
       }},
      {"forced names missing",
       [](config::Config& c, const fs::path&) {
         c.privacy_controls.excluded_apps = {"Zed.exe", "bitwarden.EXE", "KEEPASS.exe"};
       },
       {forced_line},
       [&](const config::Config& c, const test::LogCapture& logs, const fs::path&) {
         std::vector<std::string> expected = {"Zed.exe", "bitwarden.EXE", "KEEPASS.exe"};
         std::vector<std::string> added;
         for (const auto& name : config::forced_excluded_apps()) {
           if (name != "Bitwarden.exe" && name != "KeePass.exe") added.push_back(name);
         }
         expected.insert(expected.end(), added.begin(), added.end());
         EXPECT_EQ(c.privacy_controls.excluded_apps, expected);  // kept first, no second copy in other case
         EXPECT_EQ(logs.find(forced_line)->fields.at("apps"), fmt::format("{}", added));
       }},
      {"cloud folder found",
       [](config::Config&, const fs::path& home) { fs::create_directories(home / "Dropbox"); },
       {"detected cloud save location"},
       [](const config::Config& c, const test::LogCapture& logs, const fs::path& home) {
         ASSERT_EQ(c.document_output.save_locations.size(), 1u);
         EXPECT_EQ(c.document_output.save_locations[0].label, "Dropbox");
         EXPECT_EQ(c.document_output.save_locations[0].path, home / "Dropbox");
         const auto line = logs.find("detected cloud save location");
         EXPECT_EQ(line->fields.at("label"), "Dropbox");
         EXPECT_EQ(line->fields.at("path"), (home / "Dropbox").string());
       }},
      {"disallowed cloud address",
       [](config::Config& c, const fs::path&) { c.cloud_inference.api_base_url = "https://elsewhere.example.org"; },
       {"API base URL is not in the allowlist — using compile-time default"},
       [](const config::Config& c, const test::LogCapture&, const fs::path&) {
         EXPECT_EQ(c.cloud_inference.api_base_url, config::kDefaultApiBaseUrl);
       }},
  };
  for (const auto& rc : cases) {
    SCOPED_TRACE(rc.label);
    fs::remove_all(data_);
    fs::remove_all(home_);
    fs::create_directories(home_);
    config::Config stored = base_record();
    rc.arrange(stored, home_);
    ASSERT_TRUE(config_save_file(store_, kUser, stored).has_value());
    logs_.clear();

    auto load = config_load_for_user(store_, kUser);
    ASSERT_TRUE(load.has_value()) << load.error().chain();
    EXPECT_TRUE(load->repaired);
    EXPECT_EQ(config_lines(), rc.lines);
    rc.check(load->config, logs_, home_);

    ASSERT_TRUE(config_save_file(store_, kUser, load->config).has_value());
    logs_.clear();
    auto again = config_load_for_user(store_, kUser);
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->repaired);
    EXPECT_EQ(again->config, load->config);
    EXPECT_TRUE(config_lines().empty());
  }
}

TEST_F(ConfigStore, KnownCloudFoldersAreNotAddedAgain) {
  fs::create_directories(home_ / "Dropbox");
  config::Config stored = base_record();
  // Same folder under another label, written with a trailing separator and a doubled one.
  stored.document_output.save_locations = {{"Work", fs::path(home_.string() + "//Dropbox/")}};
  ASSERT_TRUE(config_save_file(store_, kUser, stored).has_value());
  const auto load = config_load_for_user(store_, kUser);
  ASSERT_TRUE(load.has_value());
  EXPECT_EQ(load->config.document_output.save_locations, stored.document_output.save_locations);
  EXPECT_FALSE(load->repaired);
}

TEST_F(ConfigStore, LoadFailuresEndTheMountAndLeaveTheFile) {
  ASSERT_TRUE(write_settings_file(store_, kUser, config_file(), "{\"polling_interval_seconds\": true}").has_value());
  auto load = config_load_for_user(store_, kUser);
  ASSERT_FALSE(load.has_value());
  EXPECT_EQ(load.error().message, "failed to parse config JSON");
  ASSERT_NE(load.error().cause, nullptr);
  EXPECT_TRUE(fs::exists(config_file()));

  // A store that fails is not a missing key: no default record that a later save would
  // write over the user's settings.
  store_.fail(Store::Op::Get, "Secret Service: timed out");
  load = config_load_for_user(store_, kUser);
  ASSERT_FALSE(load.has_value());
  EXPECT_EQ(load.error().chain(), "failed to read Credential Manager: Secret Service: timed out");
}

TEST_F(ConfigStore, FileThatNoLongerDecryptsIsKeptAsideWithAWarning) {
  ASSERT_TRUE(config_save_file(store_, kUser, config::config_default()).has_value());
  ASSERT_TRUE(store_.remove("VantlecorDesktop", "config-key-0123456789abcdef").has_value());
  const auto load = config_load_for_user(store_, kUser);
  ASSERT_TRUE(load.has_value());
  EXPECT_EQ(load->config, config::config_default());
  const auto line = logs_.find("config file could not be decrypted; kept it aside and using default settings");
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->level, log::Level::Warn);
  EXPECT_EQ(line->fields.at("error"), "decryption failed — key may have changed (Credential Manager entry deleted?)");
  EXPECT_TRUE(fs::exists(line->fields.at("path")));
}

class Reconcile : public ::testing::Test {
 protected:
  Reconcile() : models_(tmp_.path() / "models"), folder_(models_ / "inference") { fs::create_directories(folder_); }
  void touch(const fs::path& p) { std::ofstream(p) << "x"; }

  test::TempDir tmp_;
  fs::path models_, folder_;
  test::LogCapture logs_;
};

TEST_F(Reconcile, MissingModelSwitchesLocalInferenceOff) {
  struct Case {
    bool present, enabled, changed;
  };
  for (const Case c : {Case{false, true, true}, Case{false, false, false}, Case{true, true, false}}) {
    SCOPED_TRACE(fmt::format("present={} enabled={}", c.present, c.enabled));
    logs_.clear();
    config::Config config = config::config_default(tmp_.path());
    config.inference.model_path = folder_ / "model.gguf";
    config.inference.enabled = c.enabled;
    if (c.present) touch(config.inference.model_path);
    EXPECT_EQ(reconcile_inference_config(config, models_), c.changed);
    EXPECT_EQ(config.inference.enabled, c.enabled && !c.changed);
    EXPECT_EQ(logs_.count("mount: configured local model is missing (interrupted download?) — disabling local "
                          "inference until re-downloaded"),
              c.changed ? 1 : 0);
    fs::remove(config.inference.model_path);
  }
}

TEST_F(Reconcile, RemovesOnlyRegularTmpFilesInsideTheModelsFolder) {
  const fs::path outside = tmp_.path() / "elsewhere";
  fs::create_directories(outside);
  touch(outside / "keep.tmp");
  for (const char* name : {"a.tmp", "d.e.tmp", "..tmp", ".tmp", "b.TMP", "c.tmp.part", "model.gguf"})
    touch(folder_ / name);
  fs::create_directory(folder_ / "f.tmp");
  fs::create_symlink(outside / "keep.tmp", folder_ / "g.tmp");

  config::Config config = config::config_default(tmp_.path());
  config.inference.model_path = folder_ / "model.gguf";
  config.inference.enabled = false;  // the clean-up runs either way
  EXPECT_FALSE(reconcile_inference_config(config, models_));

  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(folder_)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{".tmp", "b.TMP", "c.tmp.part", "model.gguf", "f.tmp", "g.tmp"}));
  EXPECT_TRUE(fs::exists(outside / "keep.tmp"));
  EXPECT_EQ(logs_.messages(kVaultTarget).size(), 3u);
  EXPECT_EQ(logs_.count("mount: removed orphaned .tmp download"), 3);

  // A model path outside the program's models folder: nothing beside it is touched.
  config.inference.model_path = outside / "model.gguf";
  reconcile_inference_config(config, models_);
  EXPECT_TRUE(fs::exists(outside / "keep.tmp"));
}

}  // namespace
}  // namespace vantlecor::vault
