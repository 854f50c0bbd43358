// Window identity on a real X server: Xvfb on a display of its own choosing, with no window
// manager, where the test makes its own windows and sets the root's active window itself.
// Skipped only when Xvfb is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "capture/foreground.h"
#include "support/subprocess.h"

// Last: Xlib defines macros (Status, True, None) that the project's headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vantlecor::capture::test {
namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";

class X11Identity : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kXvfb)) GTEST_SKIP() << "Xvfb is not installed";
    server_ = std::make_unique<vantlecor::test::Subprocess>(vantlecor::test::SubprocessRequest{
        kXvfb, {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {}, false});
    const auto number = server_->read_line(std::chrono::seconds(20));
    ASSERT_TRUE(number) << server_->err();
    display_name_ = ":" + *number;
    display_ = XOpenDisplay(display_name_.c_str());
    ASSERT_NE(display_, nullptr);
    root_ = DefaultRootWindow(display_);
    auto port = platform::open_x11_desktop_port(display_name_);
    ASSERT_TRUE(port) << port.error().message;
    port_ = std::move(*port);
  }
  void TearDown() override {
    port_.reset();
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  Window make_window(const std::string& utf8_title, const char* wm_class, Window parent = 0) {
    const Window w = XCreateSimpleWindow(display_, parent != 0 ? parent : root_, 10, 20, 300, 200, 0, 0, 0);
    if (!utf8_title.empty()) {
      XChangeProperty(display_, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(utf8_title.data()), static_cast<int>(utf8_title.size()));
    }
    const long pid = getpid();
    XChangeProperty(display_, w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    std::string res_name = "test";
    std::string res_class = wm_class;
    XClassHint hint{res_name.data(), res_class.data()};
    XSetClassHint(display_, w, &hint);
    XMapWindow(display_, w);
    XSync(display_, False);
    return w;
  }

  void activate(Window w) {
    const long id = static_cast<long>(w);
    XChangeProperty(display_, root_, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&id), 1);
    XSync(display_, False);
  }

  std::unique_ptr<vantlecor::test::Subprocess> server_;
  std::string display_name_;
  Display* display_ = nullptr;
  Window root_ = 0;
  std::unique_ptr<platform::DesktopPort> port_;
};

TEST_F(X11Identity, ForegroundWindowWithUtf8TitleAndOwnProcess) {
  EXPECT_EQ(capture_foreground_info(*port_).error().message, "No foreground window");

  const std::string title = "Caf\u00E9 \u2014 \U0001F600 notes";
  const Window w = make_window(title, "Gedit");
  activate(w);
  const auto info = capture_foreground_info(*port_);
  ASSERT_TRUE(info) << info.error().message;
  const std::string own_exe = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  EXPECT_EQ(*info, (ForegroundWindowInfo{own_exe, title, w}));
  EXPECT_EQ(port_->window_class(w).value(), "Gedit");
  EXPECT_TRUE(is_capturable_window(*port_, w));
  EXPECT_EQ(port_->window_rect(w).value(), (platform::ScreenRect{10, 20, 310, 220}));
  EXPECT_EQ(port_->root_ancestor(w), w);
  EXPECT_EQ(port_->window_at_point({50, 50}), w);
  EXPECT_TRUE(port_->answers_within(w, std::chrono::milliseconds(50)));  // offers no probe

  activate(0);
  EXPECT_EQ(capture_foreground_info(*port_).error().message, "No foreground window");
}

TEST_F(X11Identity, LegacyTitleChildrenAndWindowStates) {
  const Window w = make_window("", "Legacy");
  XStoreName(display_, w, "Caf\xE9");  // WM_NAME in Latin-1
  const Window child = make_window("", "Chrome_RenderWidgetHostHWND", w);
  const Window hidden = XCreateSimpleWindow(display_, w, 0, 0, 10, 10, 0, 0, 0);
  XSync(display_, False);
  activate(w);
  const auto info = capture_foreground_info(*port_);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->title, "Caf\u00E9");
  const auto children = port_->child_windows(w);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0].id, child);
  EXPECT_EQ(children[0].class_name, "Chrome_RenderWidgetHostHWND");
  EXPECT_TRUE(children[0].visible);
  EXPECT_EQ(children[1].id, hidden);
  EXPECT_FALSE(children[1].class_name);
  EXPECT_FALSE(children[1].visible);
  EXPECT_EQ(port_->root_ancestor(child), w);
  EXPECT_TRUE(foreground_pre_probe(*port_)->has_render_widget);

  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = False;
  XSetWMHints(display_, w, &hints);
  XSync(display_, False);
  EXPECT_TRUE(port_->is_no_activate(w));
  EXPECT_FALSE(is_capturable_window(*port_, w));

  // A window that offers the liveness probe but never answers it.
  Atom ping = atom("_NET_WM_PING");
  XSetWMProtocols(display_, w, &ping, 1);
  XSync(display_, False);
  EXPECT_FALSE(port_->answers_within(w, std::chrono::milliseconds(50)));

  XDestroyWindow(display_, w);
  XSync(display_, False);
  const auto gone = get_info_for_hwnd(*port_, w);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->app_name, "unknown");
  EXPECT_EQ(gone->title, "");
  EXPECT_FALSE(port_->is_visible(w));
}

TEST_F(X11Identity, DockIsAShellSurface) {
  const Window dock = make_window("Panel", "Panel");
  const long type = static_cast<long>(atom("_NET_WM_WINDOW_TYPE_DOCK"));
  XChangeProperty(display_, dock, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  XSync(display_, False);
  activate(dock);
  EXPECT_TRUE(port_->is_shell_surface(dock));
  EXPECT_FALSE(is_capturable_window(*port_, dock));
  const auto probe = foreground_pre_probe(*port_);
  ASSERT_TRUE(probe);
  EXPECT_TRUE(probe->is_transient_shell);

  const Window normal = make_window("Editor", "Gedit");
  EXPECT_FALSE(port_->is_shell_surface(normal));
}

}  // namespace
}  // namespace vantlecor::capture::test
