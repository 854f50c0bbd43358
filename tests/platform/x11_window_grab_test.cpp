// Window grabs on a real X server (Xvfb on a display of its own): the frame has the window's
// size and a known pixel its colour, through XShm and through XGetImage; the size rules.
// Skipped only when Xvfb is not installed.
// Our headers first: Xlib's macros (Status, ...) would break them.
#include "platform/window_grab.h"
#include "support/xvfb.h"
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <gtest/gtest.h>

namespace vantlecor::platform::test {
namespace {

TEST(GrabSize, RefusesEmptyAndOversizedRectangles) {
  struct Case {
    ScreenRect rect;
    const char* error;  // "" when accepted
  };
  const Case cases[] = {
      {{10, 10, 10, 10}, "capture_window: non-positive window size 0x0"},
      {{10, 0, 5, 10}, "capture_window: non-positive window size -5x10"},
      {{0, 0, 16384, 10}, ""},
      {{0, 0, 16385, 10}, "capture_window: window too large to capture (16385x10)"},
      {{0, 0, 10, 16385}, "capture_window: window too large to capture (10x16385)"},
  };
  for (const Case& c : cases) {
    const auto size = grab_size(c.rect);
    EXPECT_EQ(size ? std::string() : size.error().message, c.error);
  }
  EXPECT_EQ(null_window_grabber()->capture_window(1).error().message, "no display to grab from");
  EXPECT_FALSE(null_desktop_port()->foreground_window());
}

TEST(X11WindowGrab, FrameHasTheWindowsSizeAndColours) {
  if (!vantlecor::test::xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed";
  vantlecor::test::XvfbServer server;
  ASSERT_FALSE(server.display().empty()) << server.error();
  Display* display = XOpenDisplay(server.display().c_str());
  ASSERT_NE(display, nullptr);
  const Window root = DefaultRootWindow(display);
  // A 120 × 80 window at (30, 40) painted pure red (0xFF0000).
  XSetWindowAttributes attrs{};
  attrs.background_pixel = 0xFF0000;
  attrs.override_redirect = True;
  const Window window = XCreateWindow(display, root, 30, 40, 120, 80, 0, CopyFromParent, InputOutput, CopyFromParent,
                                      CWBackPixel | CWOverrideRedirect, &attrs);
  XMapWindow(display, window);
  XSync(display, False);

  for (const bool shm : {true, false}) {
    SCOPED_TRACE(shm ? "XShm" : "XGetImage");
    auto grabber = open_x11_window_grabber(server.display(), shm);
    ASSERT_TRUE(grabber) << grabber.error().message;
    // The server paints the window's background once it is mapped; wait for it (bounded).
    base::Result<WindowFrame> frame = base::fail("not grabbed");
    for (int attempt = 0; attempt < 50; ++attempt) {
      frame = (*grabber)->capture_window(window);
      if (frame && frame->pixels.size() > 2 && frame->pixels[2] == 0xFF) break;
      usleep(20000);
    }
    ASSERT_TRUE(frame) << frame.error().message;
    EXPECT_EQ(frame->width, 120u);
    EXPECT_EQ(frame->height, 80u);
    ASSERT_EQ(frame->pixels.size(), 120u * 80 * 4);
    const std::size_t centre = (40u * 120 + 60) * 4;
    EXPECT_EQ(frame->pixels[centre + 0], 0x00);  // blue
    EXPECT_EQ(frame->pixels[centre + 1], 0x00);  // green
    EXPECT_EQ(frame->pixels[centre + 2], 0xFF);  // red
    EXPECT_FALSE((*grabber)->capture_window(0));
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace vantlecor::platform::test
