#include "base/fs.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "base/random.h"

namespace vantlecor::base {
namespace {

namespace fs = std::filesystem;

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vantlecor-fs-" + random_hex(6).value());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Every name in the folder, to prove no temporary file stayed behind.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
};

TEST_F(FsTest, WriteThenReadAndReplace) {
  const fs::path file = dir_ / "settings.json";
  ASSERT_TRUE(write_file_atomic(file, std::string("one\0two", 7)));
  EXPECT_EQ(read_file(file).value(), std::string("one\0two", 7));
  ASSERT_TRUE(write_file_atomic(file, ""));
  EXPECT_EQ(read_file(file).value(), "");
  EXPECT_EQ(names(), std::vector<std::string>{"settings.json"});
}

TEST_F(FsTest, PermissionsGivenOrKept) {
  const fs::path file = dir_ / "secret";
  ASSERT_TRUE(write_file_atomic(file, "x", fs::perms::owner_read | fs::perms::owner_write));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, fs::perms(0600));
  ASSERT_TRUE(write_file_atomic(file, "y"));  // replacing keeps 0600
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, fs::perms(0600));
}

TEST_F(FsTest, FailedWriteKeepsOldContentAndLeavesNoTemporary) {
  const fs::path file = dir_ / "data";
  ASSERT_TRUE(write_file_atomic(file, "old"));
  // Limit file size so the write itself fails part-way (works even as root).
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = write_file_atomic(file, std::string(4096, 'n'));
  setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "File too large");
  EXPECT_EQ(read_file(file).value(), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"data"});
}

TEST_F(FsTest, FailedRenameLeavesNoTemporary) {
  fs::create_directories(dir_ / "occupied" / "child");
  auto r = write_file_atomic(dir_ / "occupied", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(names(), std::vector<std::string>{"occupied"});
}

TEST_F(FsTest, ErrorsCarrySystemTextAndKind) {
  struct Case {
    fs::path path;
    const char* message;
    std::string_view kind;
  };
  for (const Case& c :
       {Case{dir_ / "missing", "No such file or directory", kNotFound}, Case{dir_, "Is a directory", kIo}}) {
    auto r = read_file(c.path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().kind, c.kind);
  }
  auto w = write_file_atomic(dir_ / "no-such-folder" / "f", "x");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message, "No such file or directory");
}

TEST_F(FsTest, ConcurrentWritersOfOnePathLeaveOneWholeVersion) {
  const fs::path file = dir_ / "shared";
  std::vector<std::thread> writers;
  for (char c = 'a'; c < 'a' + 8; ++c) {
    writers.emplace_back([&, c] { ASSERT_TRUE(write_file_atomic(file, std::string(100000, c))); });
  }
  for (auto& w : writers) w.join();
  const std::string content = read_file(file).value();
  ASSERT_EQ(content.size(), 100000u);
  EXPECT_EQ(content.find_first_not_of(content[0]), std::string::npos);
  EXPECT_EQ(names(), std::vector<std::string>{"shared"});
}

}  // namespace
}  // namespace vantlecor::base
