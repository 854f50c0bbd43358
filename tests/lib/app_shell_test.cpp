// The main window's page can send a command the instant it is published; set-up, which
// registers the state every command reads, must already be ahead of it on the loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/app_shell.h"
#include "shell/headless_shell.h"
#include "support/label_pages.h"

namespace vantlecor::lib {
namespace {

TEST(OpenMainWindowBehindSetup, ACommandSentAsThePageAppearsRunsAfterSetUp) {
  test::LabelPages pages;
  std::vector<std::string> ran;  // loop thread only
  shell::HeadlessShell* shell_ptr = nullptr;
  // The page's first command arrives while the window is being created, as a fast page's does.
  shell::HeadlessShell shell(pages, [&](std::string_view label, const std::string&) {
    if (label != "main") return;
    shell_ptr->post([&] {
      ran.push_back("command");
      shell_ptr->request_exit(0);
    });
  });
  shell_ptr = &shell;

  ASSERT_TRUE(open_main_window_behind_setup(shell, [&] {
    ran.push_back(shell.window("main").has_value() ? "set-up, window present" : "set-up, no window");
  }));
  EXPECT_EQ(shell.run(), 0);
  EXPECT_EQ(ran, (std::vector<std::string>{"set-up, window present", "command"}));
}

}  // namespace
}  // namespace vantlecor::lib
