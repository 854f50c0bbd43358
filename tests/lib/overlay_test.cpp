// The auxiliary windows' placement, icon and no-activate mark as set-up's creators give them.
#include <gtest/gtest.h>

#include "lib/overlay/overlay.h"
#include "shell/auxiliary_windows.h"
#include "shell/headless_shell.h"
#include "shell/icons.h"
#include "support/label_pages.h"
#include "support/log_capture.h"

namespace vantlecor::lib::overlay {
namespace {

using OverlayPages = test::LabelPages;

class Overlay : public ::testing::Test {
 public:
  test::LogCapture logs;
  OverlayPages pages;
  shell::HeadlessShell shell{pages};
};

TEST_F(Overlay, ExactlyTheThreeOverlaysCarryTheNoActivateMarkAndNothingIsShownOrFocused) {
  ASSERT_TRUE(shell.create_window({.label = "main", .url = "/index.html", .visible = true, .focus = true}));
  shell::create_auxiliary_windows(shell, overlay_set_noactivate);
  for (const auto& aux : shell::auxiliary_windows()) {
    const std::string& label = aux.options.label;
    SCOPED_TRACE(label);
    auto w = shell.window(label);
    ASSERT_TRUE(w);
    const bool marked = label == "dictate-hud" || label == "launcher-dock" || label == "onboarding-coach";
    EXPECT_EQ(w->extended_style, marked ? platform::kNoActivateStyle : 0u);
    EXPECT_FALSE(w->visible);
    EXPECT_FALSE(w->focused);
    EXPECT_EQ(w->icon.has_value(), label == "sidekick-panel");
  }
  EXPECT_EQ(shell.window("sidekick-panel")->icon, shell::default_window_icon());
  EXPECT_TRUE(shell.window("main")->focused);
  EXPECT_TRUE(logs.events().empty());

  // A creator called again leaves the one window as it was.
  ASSERT_TRUE(shell.set_extended_style("dictate-hud", 0x8));
  ASSERT_TRUE(shell::ensure_auxiliary_window(shell, shell::auxiliary_windows()[2], overlay_set_noactivate));
  EXPECT_EQ(shell.window("dictate-hud")->extended_style, 0x8u);
  EXPECT_EQ(shell.window_labels().size(), 8u);
}

TEST_F(Overlay, TheMarkKeepsTheOtherBitsAndASecondCallChangesNothing) {
  ASSERT_TRUE(shell.create_window({.label = "dictate-hud", .visible = false}));
  constexpr std::uint32_t kTopmostAndToolWindow = 0x00000008 | 0x00000080;
  ASSERT_TRUE(shell.set_extended_style("dictate-hud", kTopmostAndToolWindow));
  overlay_set_noactivate(shell, "dictate-hud");
  EXPECT_EQ(shell.window("dictate-hud")->extended_style, kTopmostAndToolWindow | platform::kNoActivateStyle);
  overlay_set_noactivate(shell, "dictate-hud");
  EXPECT_EQ(shell.window("dictate-hud")->extended_style, kTopmostAndToolWindow | platform::kNoActivateStyle);
}

TEST_F(Overlay, AWindowWithoutANativeHandleIsLoggedOnceAndStillOpens) {
  shell.inject_faults({.native_handle = true});
  shell::create_auxiliary_windows(shell, overlay_set_noactivate);
  const auto warnings = logs.events();
  ASSERT_EQ(warnings.size(), 3u);
  const char* labels[] = {"dictate-hud", "launcher-dock", "onboarding-coach"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(warnings[i].message, "overlay: could not get the window handle for the no-activate mark");
    EXPECT_EQ(warnings[i].target, "vantlecor_desktop_lib::overlay");
    EXPECT_EQ(warnings[i].fields.at("label"), labels[i]);
    EXPECT_EQ(warnings[i].fields.at("error"), "the window has no native handle");
    EXPECT_TRUE(shell.window(labels[i]));
  }
}

TEST_F(Overlay, TheToastGoesTopRightOfItsMonitorOrToTheFixedPointWithout) {
  struct Case {
    std::string_view name;
    std::optional<platform::Monitor> monitor;
    platform::Point at;
  };
  const Case cases[] = {
      {"no monitor", std::nullopt, {1500, 16}},
      {"scale 1", platform::Monitor{.area = {0, 0, 1920, 1080}, .work_area = {0, 0, 1920, 1040}}, {1504, 16}},
      {"scale 2",
       platform::Monitor{.area = {0, 0, 3840, 2160}, .work_area = {0, 0, 3840, 2080}, .scale_factor = 2},
       {3008, 32}},
      {"scale 2, right of another", platform::Monitor{.area = {1920, 0, 2560, 1440}, .scale_factor = 2}, {3648, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    OverlayPages own_pages;
    shell::HeadlessShell own{own_pages};
    if (c.monitor) own.set_monitors({*c.monitor});
    ASSERT_TRUE(shell::ensure_auxiliary_window(own, shell::auxiliary_windows()[0], overlay_set_noactivate));
    EXPECT_EQ(own.outer_position("suggestion-toast").value(), c.at);
    EXPECT_EQ(own.inner_size("suggestion-toast").value(), (platform::Size{400, 128}));
    EXPECT_EQ(shell::top_right_position(c.monitor, 400), c.at);
  }
}

}  // namespace
}  // namespace vantlecor::lib::overlay
