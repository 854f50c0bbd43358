#include "platform/opener.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_dir.h"

namespace vantlecor::platform {
namespace {

// A program that writes each argument it gets on a line of its own, then renames the file into
// place so the test reads it whole.
std::filesystem::path recording_program(const std::filesystem::path& dir) {
  const auto program = dir / "record-open";
  const std::string tmp = (dir / "args.tmp").string(), done = (dir / "args").string();
  test::write_file(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + tmp + "\"\nmv \"" +
                                tmp + "\" \"" + done + "\"\n");
  ::chmod(program.c_str(), 0700);
  return program;
}

std::string wait_for_args(const std::filesystem::path& dir) {
  for (int i = 0; i < 500 && !std::filesystem::exists(dir / "args"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return test::read_file(dir / "args");
}

TEST(ProgramOpener, HandsTheAddressOverAsOneArgumentThatNoShellReads) {
  test::TempDir tmp;
  auto opener = make_program_opener(recording_program(tmp.path()).string());
  const std::string url =
      "http://localhost:5000/api/auth/google/redirect?returnScheme=vantlecor&desktopCsrf=a%2Fb; touch "
      "pwned $(id) `id`&desktopPort=17380";
  ASSERT_TRUE(opener->open_url(url));
  EXPECT_EQ(wait_for_args(tmp.path()), url + "\n");
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "pwned"));
}

TEST(ProgramOpener, RevealsAFileByItsFolder) {
  test::TempDir tmp;
  auto opener = make_program_opener(recording_program(tmp.path()).string());
  test::write_file(tmp.path() / "vault" / "memory.db", "x");
  ASSERT_TRUE(opener->reveal_item_in_dir(tmp.path() / "vault" / "memory.db"));
  EXPECT_EQ(wait_for_args(tmp.path()), std::filesystem::canonical(tmp.path() / "vault").string() + "\n");
}

TEST(ProgramOpener, AProgramThatCannotStartFails) {
  test::TempDir tmp;
  auto opener = make_program_opener((tmp.path() / "missing").string());
  EXPECT_FALSE(opener->open_url("https://example.test/"));
}

}  // namespace
}  // namespace vantlecor::platform
