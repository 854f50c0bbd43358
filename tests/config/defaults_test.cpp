// Default lists, the model-path defaults under the data folder, and the cloud-drive probe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "config/config.h"
#include "config/model_paths.h"
#include "support/scoped_env.h"

namespace vantlecor::config {
namespace {

using vantlecor::test::ScopedEnv;

std::filesystem::path fresh_dir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("vantlecor-config-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(SettingsDefaults, ListsKeepTheirEntriesAndOrder) {
  const auto apps = default_excluded_apps();
  const auto forced = forced_excluded_apps();
  ASSERT_EQ(apps.size(), 35u);
  ASSERT_EQ(forced.size(), 20u);
  EXPECT_EQ(apps.front(), "Code.exe");
  EXPECT_EQ(apps[14], "wt.exe");
  EXPECT_TRUE(std::equal(forced.begin(), forced.end(), apps.begin() + 15));
  EXPECT_EQ(forced.back(), "Authy Desktop.exe");
  EXPECT_EQ(default_exclude_patterns().front(), ".git");
  EXPECT_EQ(default_exclude_patterns().back(), ".httrack");
  EXPECT_EQ(default_indexed_extensions(),
            (std::vector<std::string>{"md", "txt", "docx", "pdf", "xlsx", "xls", "ods", "pptx", "csv", "eml"}));
}

TEST(SettingsDefaults, ModelPathsLieUnderTheDataFolder) {
  const std::filesystem::path root = "/r/VantlecorDesktop";
  const Config c = config_default(root);
  EXPECT_EQ(c.data_directory, "/r/VantlecorDesktop");
  EXPECT_EQ(c.inference.binary_path, "/r/VantlecorDesktop/models/inference/llama-server");
  EXPECT_EQ(c.inference.model_path, "/r/VantlecorDesktop/models/inference/Qwen3.5-4B-UD-Q4_K_XL.gguf");
  EXPECT_EQ(c.embedding.model_path, "/r/VantlecorDesktop/models/embed/model.onnx");
  EXPECT_EQ(c.embedding.tokenizer_path, "/r/VantlecorDesktop/models/embed/tokenizer.json");
  EXPECT_EQ(c.embedding.sqlite_vec_path, "/r/VantlecorDesktop/sqlite-vec/vec0.so");
  EXPECT_EQ(c.transcription.binary_path, "/r/VantlecorDesktop/models/whisper/whisper-server");
  EXPECT_EQ(c.transcription.model_path, "/r/VantlecorDesktop/models/whisper/ggml-base.en.bin");
  EXPECT_EQ(c.hud_layout_epoch, 4u);
  EXPECT_EQ(c.sidekick.quiet_hours_start, 22);

  // Bytes of the folder name that are not UTF-8 become U+FFFD in the shown text.
  EXPECT_EQ(config_default("/r/\xff"
                           "x")
                .data_directory,
            "/r/\xEF\xBF\xBDx");
}

TEST(SettingsDefaults, DataFolderFollowsTheEnvironment) {
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(config_default().data_directory, "/xdg/VantlecorDesktop");
    EXPECT_EQ(models_dir(), "/xdg/VantlecorDesktop/models");
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", "/h");
    EXPECT_EQ(config_default().data_directory, "/h/.local/share/VantlecorDesktop");
    EXPECT_EQ(models_whisper_paths().binary_path, "/h/.local/share/VantlecorDesktop/models/whisper/whisper-server");
  }
  // Without a platform folder the defaults are relative to the working folder.
  EXPECT_EQ(models_embed_paths("VantlecorDesktop").sqlite_vec_path, "VantlecorDesktop/sqlite-vec/vec0.so");
}

TEST(SettingsDefaults, ASpeechModelIsInstalledWhenEitherModelFileIsThere) {
  const auto models = fresh_dir("models");
  EXPECT_FALSE(whisper_model_installed(models));
  std::filesystem::create_directories(models / "whisper");
  EXPECT_FALSE(whisper_model_installed(models));
  std::ofstream(models / "whisper" / "ggml-tiny.en.bin") << "tiny";
  EXPECT_TRUE(whisper_model_installed(models));
  std::filesystem::remove(models / "whisper" / "ggml-tiny.en.bin");
  std::ofstream(models / "whisper" / "ggml-base.en.bin") << "base";
  EXPECT_TRUE(whisper_model_installed(models));
  std::filesystem::remove_all(models);
}

TEST(SettingsDefaults, SaveLocationsListExistingCloudFoldersOnce) {
  const auto home = fresh_dir("home");
  EXPECT_TRUE(default_save_locations(home, std::nullopt).empty());
  EXPECT_TRUE(default_save_locations(std::nullopt, std::nullopt).empty());

  std::filesystem::create_directories(home / "Google Drive");
  std::filesystem::create_directories(home / "My Drive");
  std::filesystem::create_directories(home / "OneDrive");
  std::ofstream(home / "Dropbox") << "a file, not a folder";
  const std::string onedrive = (home / "." / "OneDrive" / "").string();
  auto found = default_save_locations(home, onedrive);
  EXPECT_EQ(found, (std::vector<SaveLocation>{{"Google Drive", home / "My Drive"},
                                              {"Google Drive", home / "Google Drive"},
                                              {"OneDrive", home / "OneDrive"}}));

  const auto elsewhere = fresh_dir("onedrive");
  found = default_save_locations(std::nullopt, elsewhere.string());
  EXPECT_EQ(found, (std::vector<SaveLocation>{{"OneDrive", elsewhere}}));
  EXPECT_TRUE(default_save_locations(std::nullopt, std::string("/nowhere/\xff")).empty());
  std::filesystem::remove_all(home);
  std::filesystem::remove_all(elsewhere);
}

}  // namespace
}  // namespace vantlecor::config
