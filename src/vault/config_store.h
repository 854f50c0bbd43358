// A vault's settings record on disk: loading it at mount (with the repairs that bring records
// of older versions in line), checking the local model file it points at, and saving it.
// The file's bytes and their encryption are settings_file's.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "config/config.h"
#include "platform/credential_store.h"

namespace vantlecor::vault {

struct ConfigLoad {
  config::Config config;
  // True when a repair changed the record; the mount then saves it once, so the repair
  // (and its log line) is not repeated at every mount.
  bool repaired = false;
};

// Reads the vault's settings: the default record when there is no file, or when the file no
// longer decrypts (it is kept aside first); else the stored record with its repairs applied.
// Errors: the path's, "failed to read config file", the settings key's, "failed to parse
// config JSON". Never writes the settings file.
base::Result<ConfigLoad> config_load_for_user(platform::CredentialStore& store, std::string_view user_id_hash);

// Applies the load repairs to `config` (cloud address, transcription switch, application
// exclusions, cloud save locations), logging each; true when anything changed.
bool repair_loaded_config(config::Config& config);

// Switches local inference off when its model file is missing and removes orphaned ".tmp"
// downloads beside the model, but only inside `models_dir` and only regular files. True when
// the record changed.
bool reconcile_inference_config(config::Config& config, const std::filesystem::path& models_dir);
// The same for the program's own models folder.
bool reconcile_inference_config(config::Config& config);

// Writes the record to the vault's config.enc. Errors: the path's, "failed to serialize
// config", and those of write_settings_file.
base::Status config_save_file(platform::CredentialStore& store, std::string_view user_id_hash,
                              const config::Config& config);

}  // namespace vantlecor::vault
