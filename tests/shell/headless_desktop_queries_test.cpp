// What later callers ask of any shell beyond its windows' records: the primary monitor, the
// pointer's position and always-on-top after creation, answered by the headless shell from what
// it was told.
#include <gtest/gtest.h>

#include "shell/headless_shell.h"
#include "support/label_pages.h"

namespace vantlecor::shell {
namespace {

TEST(HeadlessDesktopQueries, PrimaryMonitorPointerAndAlwaysOnTop) {
  test::LabelPages pages;
  HeadlessShell shell{pages};
  // Nothing is known before the desktop is described.
  EXPECT_FALSE(shell.primary_monitor());
  EXPECT_FALSE(shell.cursor_position());

  const platform::Monitor left{.area = {0, 0, 1920, 1080}, .work_area = {0, 0, 1920, 1040}};
  platform::Monitor right{.area = {1920, 0, 2560, 1440}, .work_area = {1920, 0, 2560, 1400}, .scale_factor = 2.0};
  shell.set_monitors({left, right});
  EXPECT_EQ(shell.primary_monitor()->area, left.area);  // none marked: the first
  right.primary = true;
  shell.set_monitors({left, right});
  EXPECT_EQ(shell.primary_monitor()->area, right.area);

  shell.set_cursor_position({2000, 30});
  EXPECT_EQ(shell.cursor_position().value(), (platform::Point{2000, 30}));

  ASSERT_TRUE(shell.create_window({.label = "toast", .always_on_top = true}));
  ASSERT_TRUE(shell.create_window({.label = "main"}));
  EXPECT_TRUE(shell.window("toast")->always_on_top);
  EXPECT_FALSE(shell.window("main")->always_on_top);
  ASSERT_TRUE(shell.set_always_on_top("toast", false));
  ASSERT_TRUE(shell.set_always_on_top("main", true));
  EXPECT_FALSE(shell.window("toast")->always_on_top);
  EXPECT_TRUE(shell.window("main")->always_on_top);
  EXPECT_FALSE(shell.set_always_on_top("absent", true));
}

}  // namespace
}  // namespace vantlecor::shell
