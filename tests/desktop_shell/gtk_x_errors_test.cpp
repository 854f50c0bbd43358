// The desktop shell and X errors: a request about a window another client has just closed fails
// on the X server; GDK alone would end the process for it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/linux/x11_shared.h"
#include "shell/gtk_shell.h"
#include "support/label_pages.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

// Last: Xlib's macros would clash with the headers above.
#include <gdk/gdkx.h>
#include <X11/Xatom.h>

namespace vantlecor::shell {
namespace {

TEST(GtkShellXErrors, ARequestAboutAVanishedWindowIsAnErrorCodeNotTheEnd) {
  if (!test::xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed";
  test::XvfbServer server;
  ASSERT_FALSE(server.display().empty()) << server.error();
  setenv("DISPLAY", server.display().c_str(), 1);
  test::TempDir profile;
  test::LabelPages pages;
  auto shell = make_gtk_shell(pages, {.profile_dir = profile.path() / "web", .icon_dir = profile.path() / "icons"});
  ASSERT_TRUE(shell) << shell.error().chain();

  // A window id no client holds, as a window closed a moment ago leaves it, on GDK's own connection.
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  platform::x11_last_error() = 0;
  const unsigned char name[] = "gone";
  XChangeProperty(display, 0x7ffff1, XA_WM_NAME, XA_STRING, 8, PropModeReplace, name, 4);
  XSync(display, False);
  EXPECT_EQ(platform::x11_last_error().load(), BadWindow);

  // The shell goes on working.
  EXPECT_TRUE((*shell)->create_window({.label = "main", .url = "/index.html", .width = 200, .height = 100}));
}

}  // namespace
}  // namespace vantlecor::shell
