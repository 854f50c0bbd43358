// The user's folders from the desktop's conventions.
#include "platform/paths.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantlecor {
namespace {

TEST(DocumentsDir, ConfiguredFolderElseDocumentsInHome) {
  test::TempDir dir;
  const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* old_config = std::getenv("XDG_CONFIG_HOME");
  const std::string saved_config = old_config ? old_config : "";
  ::setenv("HOME", dir.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);

  EXPECT_EQ(platform::documents_dir().value(), dir.path() / "Documents");

  std::filesystem::create_directories(dir.path() / "config");
  std::ofstream(dir.path() / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
  EXPECT_EQ(platform::documents_dir().value(), dir.path() / "Papers");

  ::setenv("HOME", old_home.c_str(), 1);
  if (old_config) {
    ::setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace vantlecor
