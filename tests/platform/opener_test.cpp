#include "platform/opener.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/xdg_folder_opener.h"
#include "support/files.h"
#include "support/scoped_env.h"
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

// Whether an address reached a browser: the reason of each failure is in its text, and an opener
// still running after the verdict wait has handed it on.
TEST(ProgramOpener, AFailureToOpenSaysWhy) {
  test::TempDir tmp;
  auto script = [&](const std::string& name, const std::string& body) {
    const auto program = tmp.path() / name;
    test::write_file(program, "#!/bin/sh\n" + body);
    ::chmod(program.c_str(), 0700);
    return program.string();
  };
  struct Case {
    std::string program;
    std::string error;  // empty: opened
  };
  const Case cases[] = {
      {(tmp.path() / "missing").string(), (tmp.path() / "missing").string() + " could not be started: "},
      {script("refuses", "echo 'no method available for opening it' >&2\nexit 3\n"),
       (tmp.path() / "refuses").string() + " ended with status 3: no method available for opening it"},
      {script("silent", "exit 4\n"), (tmp.path() / "silent").string() + " ended with status 4"},
      {script("opens", "exit 0\n"), ""},
      // A browser started in the foreground keeps the opener running: handed on.
      {script("stays", "sleep 30\n"), ""},
  };
  for (const Case& c : cases) {
    const auto opened = linux_backend::open_checked(c.program, "https://example.test/", false,
                                                    std::chrono::milliseconds(c.error.empty() ? 300 : 10000));
    if (c.error.empty()) {
      EXPECT_TRUE(opened) << c.program << ": " << opened.error().chain();
    } else {
      ASSERT_FALSE(opened) << c.program;
      EXPECT_TRUE(opened.error().chain().starts_with(c.error)) << opened.error().chain();
    }
  }
  // The desktop's own opener needs a display to show a browser on; the failure says so.
  test::ScopedEnv display("DISPLAY", std::nullopt), wayland("WAYLAND_DISPLAY", std::nullopt);
  const auto refused = make_xdg_opener()->open_url("https://example.test/");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "there is no display to show a browser on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
}

}  // namespace
}  // namespace vantlecor::platform
