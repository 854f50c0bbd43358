// Window identity on the scripted desktop: the foreground record, the frame-host look-through,
// unreadable processes, titles, shell classes and processes, capturability and the pre-probe.
#include <gtest/gtest.h>

#include "capture/browser_url.h"
#include "capture/foreground.h"
#include "support/fake_desktop.h"

namespace vantlecor::capture::test {
namespace {

using vantlecor::test::FakeDesktop;
using vantlecor::test::FakeWindowSetup;

TEST(ForegroundIdentity, NoForegroundWindowAndNullWindow) {
  FakeDesktop desktop;
  auto info = capture_foreground_info(desktop);
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().message, "No foreground window");
  desktop.focus(platform::kNoWindow);
  EXPECT_EQ(capture_foreground_info(desktop).error().message, "No foreground window");
  EXPECT_EQ(get_info_for_hwnd(desktop, platform::kNoWindow).error().message, "Null HWND passed to get_info_for_hwnd");
  EXPECT_FALSE(foreground_pre_probe(desktop));
}

TEST(ForegroundIdentity, RecordsOfOneSmallScreen) {
  FakeDesktop desktop;
  desktop.add_process(10, "firefox-esr");
  desktop.add_process(20, "ApplicationFrameHost.exe");
  desktop.add_process(21, "Calculator.exe");
  desktop.add_process(30, std::nullopt);  // an elevated process: its image cannot be read
  const std::string long_title = std::string(511, 'a') + "\U0001F600" + "tail";  // the emoji would be units 512-513

  struct Row {
    const char* label;
    platform::WindowId window;
    std::string app;
    std::string title;
  };
  const auto plain = desktop.add_window({.title = "Inbox \xE2\x80\x94 Mail", .pid = 10, .class_name = "firefox"});
  const auto hosted = desktop.add_window({.title = "Calculator", .pid = 20, .class_name = "ApplicationFrameWindow"});
  desktop.add_child(hosted, {.pid = 21, .class_name = "Windows.UI.Core.CoreWindow"});
  const auto host_own = desktop.add_window({.title = "Settings", .pid = 20, .class_name = "ApplicationFrameWindow"});
  desktop.add_child(host_own, {.pid = 20, .class_name = "Windows.UI.Core.CoreWindow"});
  const auto host_hidden = desktop.add_window({.title = "Photos", .pid = 20});
  desktop.add_child(host_hidden, {.pid = 21, .class_name = "Windows.UI.Core.CoreWindow", .visible = false});
  const auto host_unreadable = desktop.add_window({.title = "Mail", .pid = 20});
  desktop.add_child(host_unreadable, {.pid = 30, .class_name = "Windows.UI.Core.CoreWindow"});
  const auto elevated = desktop.add_window({.title = "Admin", .pid = 30});
  const auto no_pid = desktop.add_window({.title = "Ghost"});
  const auto untitled = desktop.add_window({.pid = 10});
  const auto unreadable_title = desktop.add_window({.title = std::nullopt, .pid = 10});
  const auto long_one = desktop.add_window({.title = long_title, .pid = 10});
  const auto bad_utf8 = desktop.add_window({.title = std::string("a\xC3(b"), .pid = 10});

  const Row rows[] = {
      {"plain", plain, "firefox-esr", "Inbox \xE2\x80\x94 Mail"},
      {"hosted application found", hosted, "Calculator.exe", "Calculator"},
      {"core window owned by the host", host_own, "ApplicationFrameHost.exe", "Settings"},
      {"no visible core window", host_hidden, "ApplicationFrameHost.exe", "Photos"},
      {"hosted process unreadable", host_unreadable, "ApplicationFrameHost.exe", "Mail"},
      {"unreadable process", elevated, "unknown", "Admin"},
      {"no process id", no_pid, "unknown", "Ghost"},
      {"empty title", untitled, "firefox-esr", ""},
      {"unreadable title", unreadable_title, "firefox-esr", ""},
      {"long title cut before a character it would split", long_one, "firefox-esr", std::string(511, 'a')},
      {"ill-formed title repaired", bad_utf8, "firefox-esr", "a\xEF\xBF\xBD(b"},
  };
  for (const auto& row : rows) {
    desktop.focus(row.window);
    auto info = capture_foreground_info(desktop);
    ASSERT_TRUE(info) << row.label;
    EXPECT_EQ(*info, (ForegroundWindowInfo{row.app, row.title, row.window})) << row.label;
  }
  EXPECT_EQ(window_process_name(desktop, no_pid).error().message, "Could not get PID for window");
  EXPECT_EQ(window_process_name(desktop, elevated).error().message, "process image unreadable");
  // A title of exactly 512 units is kept whole; one more unit is cut.
  EXPECT_EQ(clip_window_title(std::string(512, 'x')).size(), 512u);
  EXPECT_EQ(clip_window_title(std::string(513, 'x')).size(), 512u);
  EXPECT_EQ(clip_window_title(std::string(511, 'x') + "\U0001F600"), std::string(511, 'x'));
  EXPECT_EQ(clip_window_title(std::string(510, 'x') + "\U0001F600"), std::string(510, 'x') + "\U0001F600");
}

TEST(ForegroundIdentity, ShellSurfacesAndCapturability) {
  const std::pair<const char*, bool> classes[] = {
      {"#32771", true},
      {"Shell_TrayWnd", true},
      {"shell_traywnd", false},
      {"TaskSwitcherWnd", true},
      {"ForegroundStaging", true},
      {"MultitaskingViewFrame", true},
      {"Shell_SecondaryTrayWnd", true},
      {"NotifyIconOverflowWindow", true},
      {"XamlExplorerHostIslandWindow", true},
      {"TopLevelWindowForOverflowXamlIsland", true},
      {"Shell_TrayWnd ", false},
      {"firefox", false},
  };
  for (const auto& [name, shell] : classes) EXPECT_EQ(is_shell_window_class(name), shell) << name;
  const std::pair<const char*, bool> hosts[] = {
      {"SearchHost.exe", true},
      {"  lockapp ", true},
      {"TEXTINPUTHOST.EXE", true},
      {"startmenuexperiencehost", true},
      {"searchhost.exe.exe", false},
      {"explorer.exe", false},
      {"", false},
  };
  for (const auto& [name, shell] : hosts) EXPECT_EQ(is_shell_host_process(name), shell) << name;

  FakeDesktop desktop;
  desktop.add_process(1, "gedit");
  desktop.add_process(2, "SearchHost.exe");
  struct Case {
    const char* label;
    FakeWindowSetup setup;
    bool capturable;
    bool transient_shell;
  };
  const Case cases[] = {
      {"ordinary", {.pid = 1, .class_name = "Gedit"}, true, false},
      {"taskbar", {.pid = 1, .class_name = "Shell_TrayWnd"}, false, true},
      {"class case differs", {.pid = 1, .class_name = "shell_traywnd"}, true, false},
      {"no-activate", {.pid = 1, .class_name = "Gedit", .no_activate = true}, false, false},
      {"invisible", {.pid = 1, .class_name = "Gedit", .visible = false}, false, false},
      {"unreadable class", {.pid = 1}, true, false},
      {"shell host process", {.pid = 2, .class_name = "Windows.UI.Core.CoreWindow"}, true, true},
      {"shell host process, unreadable class", {.pid = 2}, true, true},
      {"desktop shell surface (panel, dock)", {.pid = 1, .class_name = "Panel", .shell_surface = true}, false, true},
  };
  EXPECT_FALSE(is_capturable_window(desktop, platform::kNoWindow));
  for (const auto& c : cases) {
    const auto w = desktop.add_window(c.setup);
    EXPECT_EQ(is_capturable_window(desktop, w), c.capturable) << c.label;
    desktop.focus(w);
    const auto probe = foreground_pre_probe(desktop);
    ASSERT_TRUE(probe) << c.label;
    EXPECT_EQ(probe->is_transient_shell, c.transient_shell) << c.label;
  }
}

TEST(ForegroundIdentity, PreProbeFieldsAndChromiumChildren) {
  FakeDesktop desktop;
  desktop.add_process(7, "chrome.exe");
  const auto browser = desktop.add_window({.title = "Page", .pid = 7, .class_name = "Chrome_WidgetWin_1"});
  desktop.add_child(browser, {.class_name = "Chrome_RenderWidgetHostHWND", .visible = false});
  const auto frame = desktop.add_child(browser, {.class_name = "Intermediate D3D Window"});
  const auto page = desktop.add_child(frame, {.class_name = "Chrome_RenderWidgetHostHWND"});
  desktop.focus(browser);
  EXPECT_EQ(foreground_pre_probe(desktop), (ForegroundPreProbe{"chrome.exe", true, false}));
  EXPECT_EQ(find_render_widget_child(desktop, browser), page);  // the first visible one, at any depth

  const auto app = desktop.add_window({.title = "App", .pid = 7, .class_name = "AppWindow"});
  desktop.add_child(app, {.class_name = "Chrome_WidgetWin_0", .visible = false});
  desktop.add_child(app, {.class_name = std::nullopt});
  desktop.focus(app);
  EXPECT_EQ(foreground_pre_probe(desktop), (ForegroundPreProbe{"chrome.exe", false, false}));
  EXPECT_TRUE(has_chromium_widget_child(desktop, app));
  EXPECT_FALSE(find_render_widget_child(desktop, app));

  const auto plain = desktop.add_window({.pid = 7});
  desktop.add_child(plain, {.class_name = "Chrome_WidgetWin"});  // 16 characters, nothing after: still a match
  desktop.add_child(plain, {.class_name = "Chrome_Widget"});
  EXPECT_TRUE(has_chromium_widget_child(desktop, plain));
  const auto other = desktop.add_window({.pid = 7});
  desktop.add_child(other, {.class_name = "Chrome_Widget"});
  EXPECT_FALSE(has_chromium_widget_child(desktop, other));
}

TEST(ForegroundIdentity, WindowClassProbes) {
  FakeDesktop desktop;
  const auto page = desktop.add_window({.class_name = "Chrome_WidgetWin_1"});
  desktop.add_child(page, {.class_name = "Chrome_WidgetWin_0"});
  desktop.add_child(page, {.class_name = "Chrome_RenderWidgetHostHWND"});
  const auto webview = desktop.add_window({.class_name = "AppWindow"});
  desktop.add_child(webview, {.class_name = "Chrome_WidgetWin_1", .visible = false});
  const auto qt = desktop.add_window({.class_name = "Qt663QWindowOwnDCIcon"});
  const auto plain = desktop.add_window({.class_name = std::nullopt});
  EXPECT_EQ(probe_window_classes(desktop, page), (WindowClassFacts{true, false, false}));
  EXPECT_EQ(probe_window_classes(desktop, webview), (WindowClassFacts{false, true, false}));
  EXPECT_EQ(probe_window_classes(desktop, qt), (WindowClassFacts{false, false, true}));
  EXPECT_EQ(probe_window_classes(desktop, plain), (WindowClassFacts{}));
  const std::pair<const char*, bool> qt_classes[] = {
      {"Qt5QWindowIcon", true}, {"Qt5Window", false}, {"QWindowIcon", false}, {"QtQWindow", false}, {"Qt", false}};
  for (const auto& [name, expected] : qt_classes) {
    EXPECT_EQ(is_qt_window(desktop, desktop.add_window({.class_name = name})), expected) << name;
  }
}

}  // namespace
}  // namespace vantlecor::capture::test
