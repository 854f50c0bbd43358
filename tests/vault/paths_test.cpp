// Data root and vault paths from the desktop's data folder.
#include "vault/paths.h"
#include "platform/paths.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantlecor {
namespace {

class VaultPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    save("XDG_DATA_HOME");
    save("HOME");
    ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void save(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }

  test::TempDir dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(VaultPathsTest, DataRootFollowsXdgDataHomeElseHome) {
  EXPECT_EQ(platform::app_data_dir().value(), dir_.path() / "VantlecorDesktop");

  ::setenv("HOME", "/home/ann", 1);
  ::setenv("XDG_DATA_HOME", "relative/not/allowed", 1);
  EXPECT_EQ(platform::app_data_dir().value(), std::filesystem::path("/home/ann/.local/share/VantlecorDesktop"));
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(platform::app_data_dir().value(), std::filesystem::path("/home/ann/.local/share/VantlecorDesktop"));
}

TEST_F(VaultPathsTest, VaultLayoutForOneUserAndSiblingsForTwo) {
  const auto a = vault::vault_paths("0123456789abcdef").value();
  const auto dir = dir_.path() / "VantlecorDesktop" / "accounts" / "0123456789abcdef";
  EXPECT_EQ(a.dir, dir);
  EXPECT_EQ(a.db, dir / "memory.db");
  EXPECT_EQ(a.frames_db, dir / "frames.db");
  EXPECT_EQ(a.config, dir / "config.enc");
  EXPECT_EQ(a.keyvault, dir / "keyvault.json");
  EXPECT_EQ(vault::config_path("0123456789abcdef").value(), dir / "config.enc");
  EXPECT_FALSE(std::filesystem::exists(dir));  // nothing is created

  const auto b = vault::vault_paths("fedcba9876543210").value();
  EXPECT_EQ(a.dir.parent_path(), b.dir.parent_path());
  EXPECT_NE(a.dir, b.dir);
}

TEST_F(VaultPathsTest, OnlySixteenLowercaseHexDigitsNameAVault) {
  const std::vector<std::string_view> bad_ids = {"",
                                                 "0123456789abcde",
                                                 "0123456789abcdef0",
                                                 "0123456789ABCDEF",
                                                 "../../../../etc/",
                                                 "0123456789abcde/",
                                                 "0123456789abcdeg",
                                                 "..",
                                                 std::string_view("0123456789abcde\0", 16)};
  for (std::string_view bad : bad_ids) {
    auto paths = vault::vault_paths(bad);
    ASSERT_FALSE(paths.has_value()) << bad;
    EXPECT_EQ(paths.error().message, "invalid vault user id");
    EXPECT_FALSE(vault::config_path(bad).has_value());
  }
}

TEST_F(VaultPathsTest, EnsureDirCreatesParentsAndToleratesAnExistingFolder) {
  const auto dir = vault::vault_paths("0123456789abcdef").value().dir;
  EXPECT_TRUE(vault::vault_ensure_dir(dir).has_value());
  EXPECT_TRUE(vault::vault_ensure_dir(dir).has_value());
  EXPECT_TRUE(std::filesystem::is_directory(dir));

  std::ofstream(dir_.path() / "file") << "x";
  const auto blocked = dir_.path() / "file" / "sub";
  auto result = vault::vault_ensure_dir(blocked);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "failed to create vault dir at " + blocked.string());
  ASSERT_NE(result.error().cause, nullptr);
  EXPECT_FALSE(result.error().cause->message.empty());
}

}  // namespace
}  // namespace vantlecor
