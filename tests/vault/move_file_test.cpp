#include "vault/migration/move_file.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_dir.h"

namespace vantlecor::vault::migration {
namespace {

using test::read_file;
using test::write_file;

namespace fs = std::filesystem;
TEST(MoveFileRobust, MovesAndReplacesAnExistingDestination) {
  test::TempDir t;
  write_file(t.path() / "a", "new");
  write_file(t.path() / "b", "old");
  ASSERT_TRUE(move_file_robust(t.path() / "a", t.path() / "b"));
  EXPECT_FALSE(fs::exists(t.path() / "a"));
  EXPECT_EQ(read_file(t.path() / "b"), "new");
}

TEST(MoveFileRobust, AMissingSourceFailsWithBothPaths) {
  test::TempDir t;
  const auto src = t.path() / "missing.db", dst = t.path() / "x.db";
  auto r = move_file_robust(src, dst);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "failed to move " + src.string() + " to " + dst.string());
  ASSERT_TRUE(r.error().cause);
  EXPECT_FALSE(r.error().cause->message.empty());
}

TEST(MoveFileRobust, DeletesASourceLeftBehindByTheRename) {
  test::TempDir t;
  write_file(t.path() / "a", "data");
  write_file(t.path() / "b", "data");
  MoveFileOps ops = default_move_file_ops();
  ops.rename = [](const fs::path&, const fs::path&, std::error_code& ec) { ec.clear(); };  // "success"
  ASSERT_TRUE(move_file_robust(t.path() / "a", t.path() / "b", ops));
  EXPECT_FALSE(fs::exists(t.path() / "a"));

  // When that delete fails too, the move still counts as done.
  write_file(t.path() / "a", "data");
  ops.remove = [](const fs::path&, std::error_code& ec) { ec = std::make_error_code(std::errc::permission_denied); };
  EXPECT_TRUE(move_file_robust(t.path() / "a", t.path() / "b", ops));
  EXPECT_TRUE(fs::exists(t.path() / "a"));
}

TEST(MoveFileRobust, NeverDeletesTheOnlyCopyWhenSourceAndDestinationAreOneFile) {
  test::TempDir t;
  fs::create_directory(t.path() / "real");
  fs::create_directory_symlink(t.path() / "real", t.path() / "alias");
  write_file(t.path() / "real" / "memory.db", "precious");

  const std::pair<fs::path, fs::path> cases[] = {
      {t.path() / "real" / "memory.db", t.path() / "real" / "memory.db"},   // same path
      {t.path() / "real" / "memory.db", t.path() / "alias" / "memory.db"},  // same file by another path
      {t.path() / "real" / "./memory.db", t.path() / "real" / "memory.db"},
  };
  for (const auto& [src, dst] : cases) {
    ASSERT_TRUE(move_file_robust(src, dst)) << src << " -> " << dst;
    EXPECT_EQ(read_file(t.path() / "real" / "memory.db"), "precious") << src << " -> " << dst;
  }
}

}  // namespace
}  // namespace vantlecor::vault::migration
