// Fitting the main window to its monitor's work area, on the headless shell's geometry.
#include <gtest/gtest.h>

#include "shell/headless_shell.h"
#include "shell/main_window.h"
#include "support/label_pages.h"

namespace vantlecor::shell {
namespace {

using FitPages = test::LabelPages;

TEST(FitWindowToWorkArea, ShrinksAndCentresOrClampsIntoTheWorkArea) {
  struct Case {
    std::string_view name;
    platform::Rect work;
    platform::Size inner, frame;
    platform::Point at;
    platform::Size inner_after;
    platform::Point at_after;
  };
  const Case cases[] = {
      // Only the height is too large: the width is kept, the window centred.
      {"too tall", {0, 0, 1366, 728}, {1184, 861}, {16, 39}, {40, 40}, {1184, 689}, {83, 0}},
      {"too wide", {0, 0, 1000, 900}, {1184, 600}, {16, 39}, {0, 0}, {984, 600}, {0, 130}},
      {"both, on a second monitor", {1920, 40, 800, 600}, {1000, 700}, {10, 30}, {0, 0}, {790, 570}, {1920, 40}},
      {"fits, partly off to the left", {0, 0, 1920, 1040}, {800, 600}, {0, 0}, {-50, 10}, {800, 600}, {0, 10}},
      {"fits, off the bottom right", {0, 0, 1920, 1040}, {800, 600}, {0, 0}, {1500, 900}, {800, 600}, {1120, 440}},
      {"fits and lies inside", {0, 0, 1920, 1040}, {800, 600}, {8, 31}, {100, 100}, {800, 600}, {100, 100}},
      {"work area narrower than the frame", {0, 0, 10, 5}, {300, 200}, {16, 39}, {3, 3}, {1, 1}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    FitPages pages;
    HeadlessShell shell{pages};
    shell.set_monitors({{.area = {c.work.x, 0, c.work.width, c.work.y + c.work.height + 40}, .work_area = c.work}});
    ASSERT_TRUE(shell.create_window({.label = "main",
                                     .url = "/index.html",
                                     .width = c.inner.width,
                                     .height = c.inner.height,
                                     .x = c.at.x,
                                     .y = c.at.y,
                                     .visible = false}));
    ASSERT_TRUE(shell.set_frame("main", c.frame.width, c.frame.height));
    fit_window_to_work_area(shell, "main");
    EXPECT_EQ(shell.inner_size("main").value(), c.inner_after);
    EXPECT_EQ(shell.outer_position("main").value(), c.at_after);
  }
}

TEST(FitWindowToWorkArea, NoMonitorLeavesTheWindowAsItIs) {
  FitPages pages;
  HeadlessShell shell{pages};
  ASSERT_TRUE(shell.create_window({.label = "main", .width = 5000, .height = 5000, .x = -10, .y = -10}));
  fit_window_to_work_area(shell, "main");
  EXPECT_EQ(shell.inner_size("main").value(), (platform::Size{5000, 5000}));
  EXPECT_EQ(shell.outer_position("main").value(), (platform::Point{-10, -10}));
  fit_window_to_work_area(shell, "absent");  // quietly nothing
}

}  // namespace
}  // namespace vantlecor::shell
