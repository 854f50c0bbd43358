// The shell on a desktop: every window a GTK window holding a WebKit web view that loads its page
// from the loopback UI server (its own origin and token, as a browser would), the tray item a
// StatusNotifierItem, and the GTK main loop the shell's event loop. It keeps the headless shell's
// records (what the program and its development console read) and mirrors each change onto the
// real windows. A page never leaves its window's own origin. GTK stays inside gtk_shell.cpp.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/result.h"
#include "platform/opener.h"
#include "shell/desktop_notifier.h"
#include "shell/headless_shell.h"

namespace vantlecor::shell {

struct GtkShellOptions {
  std::shared_ptr<platform::Opener> opener;  // where links outside a window's own origin go
  std::unique_ptr<DesktopNotifier> notifier;
  std::filesystem::path profile_dir;  // the web views' one data profile (cookies, storage, cache)
  std::filesystem::path icon_dir;     // private folder for the tray item's pictures
  platform::Image window_icon;        // every window's icon
  bool developer_tools = false;       // the web inspector (development builds only)
  bool automation = false;            // a WebDriver session may drive the web views (tests)
};

// True when a display is named in the environment (X11 or Wayland).
bool display_present();

// The desktop shell; fails when GTK cannot open the display. Call on the thread that will run
// the loop (the main thread).
base::Result<std::unique_ptr<HeadlessShell>> make_gtk_shell(PageHost& pages, GtkShellOptions options);

}  // namespace vantlecor::shell
