// A privacy delete of channel messages killed (SIGKILL) at random points, over a vault mounted
// the way the program mounts it, then run again to its end: nothing of the deleted window is
// left, no conversation is left without messages or dated in the window, and the database
// passes its integrity and foreign-key checks.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <random>
#include <thread>

#include "support/build_paths.h"
#include "support/processes.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/test_jwt.h"

namespace vantlecor::vault {
namespace {

class PrivacyDeleteKilled : public ::testing::Test {
 protected:
  test::SubprocessRequest seeder(const std::string& mode) {
    test::SubprocessRequest r;
    r.program = test::privacy_seed_exe();
    r.args = {"kill@vantlecor.test", token_, "refresh-token", mode};
    r.env = {{"HOME", tmp_.path().string()},
             {"XDG_DATA_HOME", (tmp_.path() / "data").string()},
             {"XDG_CONFIG_HOME", (tmp_.path() / "config").string()},
             {"XDG_RUNTIME_DIR", (tmp_.path() / "run").string()},
             {"VANTLECOR_CREDENTIAL_STORE", "file"}};
    return r;
  }
  test::SubprocessResult run(const std::string& mode) {
    test::Subprocess p(seeder(mode));
    return p.finish();
  }

  vantlecor::test::TempDir tmp_;
  const std::string token_ = test::test_jwt("a1b2c3d4e5f60718", 4'000'000'000);
};

TEST_F(PrivacyDeleteKilled, ARunAfterKillsLeavesNothingOfTheWindow) {
  std::filesystem::create_directories(tmp_.path() / "run");
  const auto seeded = run("many");
  ASSERT_EQ(seeded.status, 0) << seeded.err;

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  int killed = 0;
  for (int round = 0; round < 6; ++round) {
    test::Subprocess p(seeder("delete"));
    ASSERT_EQ(p.read_line(), "deleting");
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 80'000));
    ::kill(p.pid(), SIGKILL);
    ASSERT_TRUE(test::wait_gone(p.pid()));
    const auto ended = p.finish();
    killed += ended.status == 128 + SIGKILL ? 1 : 0;
    ASSERT_TRUE(ended.status == 0 || ended.status == 128 + SIGKILL) << ended.status << " " << ended.err;
  }
  EXPECT_GT(killed, 0);

  const auto finished = run("delete");
  ASSERT_EQ(finished.status, 0) << finished.err;
  const auto checked = run("check");
  ASSERT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.out, "window=0 empty=0 stale=0 integrity=ok foreign=0\n");
}

}  // namespace
}  // namespace vantlecor::vault
