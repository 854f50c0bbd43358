// The desktop port on an X11 display, following the window manager conventions (EWMH): the
// foreground window is the root's _NET_ACTIVE_WINDOW, titles come from _NET_WM_NAME (else
// WM_NAME), the owner from _NET_WM_PID and /proc/<pid>/exe, the class from WM_CLASS, and
// docks, desktops, notifications and menus count as the shell's own surfaces.
// Our headers first: Xlib's macros (Status, ...) would break them.
#include "platform/desktop_port.h"
#include "platform/linux/x11_shared.h"
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>
// clang-format on
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace vantlecor::platform {
namespace {

std::string x11_latin1_to_utf8(const unsigned char* data, unsigned long n) {
  std::string out;
  for (unsigned long i = 0; i < n; ++i) {
    const unsigned char c = data[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

constexpr const char* kServerGone = "the X server is gone";

// Every request first checks that the X server is still there (x11_shared.h): after it is lost
// the port answers "nothing there" without touching the display.
class X11DesktopPort final : public DesktopPort {
 public:
  explicit X11DesktopPort(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
    net_active_window_ = atom("_NET_ACTIVE_WINDOW");
    net_wm_name_ = atom("_NET_WM_NAME");
    utf8_string_ = atom("UTF8_STRING");
    net_wm_pid_ = atom("_NET_WM_PID");
    net_wm_window_type_ = atom("_NET_WM_WINDOW_TYPE");
    shell_types_[0] = atom("_NET_WM_WINDOW_TYPE_DOCK");
    shell_types_[1] = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    shell_types_[2] = atom("_NET_WM_WINDOW_TYPE_NOTIFICATION");
    shell_types_[3] = atom("_NET_WM_WINDOW_TYPE_MENU");
    wm_protocols_ = atom("WM_PROTOCOLS");
    net_wm_ping_ = atom("_NET_WM_PING");
  }
  ~X11DesktopPort() override { XCloseDisplay(display_); }
  X11DesktopPort(const X11DesktopPort&) = delete;
  X11DesktopPort& operator=(const X11DesktopPort&) = delete;

  std::optional<WindowId> foreground_window() override {
    std::lock_guard lock(mutex_);
    if (x11_display_lost()) return std::nullopt;
    const auto values = property_locked(root_, net_active_window_, XA_WINDOW);
    if (values.empty() || values.front() == 0) return std::nullopt;
    return static_cast<WindowId>(values.front());
  }

  base::Result<std::string> window_title(WindowId window) override {
    std::lock_guard lock(mutex_);
    if (x11_display_lost()) return base::fail(kServerGone);
    if (auto utf8 = text_property_locked(window, net_wm_name_, utf8_string_)) return std::move(*utf8);
    if (auto legacy = text_property_locked(window, XA_WM_NAME, AnyPropertyType)) return std::move(*legacy);
    if (x11_last_error() != 0) return base::fail("window title unreadable");
    return std::string();
  }

  std::optional<std::uint32_t> window_process_id(WindowId window) override {
    std::lock_guard lock(mutex_);
    if (x11_display_lost()) return std::nullopt;
    const auto values = property_locked(window, net_wm_pid_, XA_CARDINAL);
    if (values.empty() || values.front() == 0) return std::nullopt;
    return static_cast<std::uint32_t>(values.front());
  }

  base::Result<std::string> process_image_name(std::uint32_t process_id) override {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(process_id) + "/exe", ec);
    if (ec) return base::fail("process image unreadable: " + ec.message());
    return exe.filename().string();
  }

  base::Result<std::string> window_class(WindowId window) override {
    std::lock_guard lock(mutex_);
    if (x11_display_lost()) return base::fail(kServerGone);
    XClassHint hint{};
    begin_locked();
    const Status ok = XGetClassHint(display_, window, &hint);
    std::optional<std::string> name;
    if (ok != 0 && hint.res_class != nullptr) name = hint.res_class;
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    if (!name) return base::fail("window class unreadable");
    return std::move(*name);
  }

  bool is_visible(WindowId window) override {
    std::lock_guard lock(mutex_);
    if (x11_display_lost()) return false;
    return visible_locked(window);
  }

  bool is_no_activate(WindowId window) override {
    std::lock_guard lock(mutex_);
    if (x11_display_lost()) return false;
    begin_locked();
    XWMHints* hints = XGetWMHints(display_, window);
    if (hints == nullptr) return false;
    const bool no_input = (hints->flags & InputHint) != 0 && hints->input == False;
    XFree(hints);
    return no_input;
  }

  bool is_shell_surface(WindowId window) override {
    std::lock_guard lock(mutex_);
    if (x11_display_lost()) return false;
    for (unsigned long type : property_locked(window, net_wm_window_type_, XA_ATOM)) {
      for (Atom shell : shell_types_) {
        if (type == shell) return true;
      }
    }
    return false;
  }

  std::vector<ChildWindow> child_windows(WindowId window) override {
    std::lock_guard lock(mutex_);
    if (x11_display_lost()) return {};
    std::vector<ChildWindow> out;
    collect_children_locked(window, out);
    return out;
  }

  base::Result<ScreenRect> window_rect(WindowId window) override {
    std::lock_guard lock(mutex_);
    if (x11_display_lost()) return base::fail(kServerGone);
    begin_locked();
    return x11_window_rect(display_, root_, window);
  }

  WindowId root_ancestor(WindowId window) override {
    std::lock_guard lock(mutex_);
    if (x11_display_lost()) return window;
    WindowId current = window;
    while (true) {
      Window root = 0;
      Window parent = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      begin_locked();
      if (XQueryTree(display_, current, &root, &parent, &children, &count) == 0) return current;
      if (children != nullptr) XFree(children);
      if (parent == 0 || parent == root_) return current;
      current = parent;
    }
  }

  std::optional<WindowId> window_at_point(ScreenPoint point) override {
    std::lock_guard lock(mutex_);
    if (x11_display_lost()) return std::nullopt;
    Window from = root_;
    std::optional<WindowId> hit;
    for (int depth = 0; depth < 64; ++depth) {
      int x = 0;
      int y = 0;
      Window child = 0;
      begin_locked();
      if (XTranslateCoordinates(display_, root_, from, point.x, point.y, &x, &y, &child) == 0 || child == 0) break;
      hit = child;
      from = child;
    }
    return hit;
  }

  base::Result<std::uint64_t> last_input_age_ms() override {
    std::lock_guard lock(mutex_);
    if (x11_display_lost()) return base::fail(kServerGone);
    XScreenSaverInfo* info = screen_saver_info_locked();
    if (info == nullptr) return base::fail("the display has no screen saver extension");
    const std::uint64_t idle = info->idle;
    XFree(info);
    return idle;
  }

  bool session_locked() override {
    std::lock_guard lock(mutex_);
    if (x11_display_lost()) return false;
    XScreenSaverInfo* info = screen_saver_info_locked();
    if (info == nullptr) return false;
    const bool on = info->state == ScreenSaverOn;
    XFree(info);
    return on;
  }

  bool answers_within(WindowId window, std::chrono::milliseconds budget) override {
    std::lock_guard lock(mutex_);
    if (x11_display_lost()) return true;
    if (!offers_ping_locked(window)) return true;
    XSelectInput(display_, root_, SubstructureNotifyMask);
    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = window;
    ping.xclient.message_type = wm_protocols_;
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = static_cast<long>(net_wm_ping_);
    ping.xclient.data.l[1] = static_cast<long>(++ping_serial_);
    ping.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display_, window, False, NoEventMask, &ping);
    XFlush(display_);
    const bool answered = await_pong_locked(window, budget);
    // Stop listening on the root, so no events pile up between probes.
    XSelectInput(display_, root_, NoEventMask);
    XSync(display_, True);
    return answered;
  }

  // X11 windows have neither editor controls that answer window messages nor a caret kept
  // by the window system: these reads have nothing to read here.
  base::Result<std::int64_t> editor_length(WindowId, std::chrono::milliseconds) override {
    return base::fail("editor controls are not readable on X11");
  }
  base::Result<std::unique_ptr<ProcessMemory>> open_process_memory(std::uint32_t) override {
    return base::fail("process memory is not readable on X11");
  }
  base::Result<std::int64_t> editor_copy_text(WindowId, std::size_t, std::uint64_t,
                                              std::chrono::milliseconds) override {
    return base::fail("editor controls are not readable on X11");
  }
  base::Result<GuiCaret> gui_thread_caret(WindowId) override { return base::fail("X11 keeps no caret"); }
  base::Result<ScreenPoint> client_to_screen(WindowId, ScreenPoint) override {
    return base::fail("X11 keeps no caret");
  }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  void begin_locked() { x11_last_error() = 0; }

  // A property as stored: its type, item format (8, 16 or 32) and items; none when it is
  // absent or the window is gone.
  struct RawProperty {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    std::vector<unsigned char> bytes;
  };
  std::optional<RawProperty> raw_property_locked(WindowId window, Atom property, Atom type, long max_items) {
    begin_locked();
    RawProperty out;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int rc = XGetWindowProperty(display_, window, property, 0, max_items, False, type, &out.type, &out.format,
                                      &out.count, &after, &data);
    XSync(display_, False);
    const bool present = rc == Success && data != nullptr && out.type != None;
    if (present) {
      // Xlib hands 32-bit items over as longs.
      const std::size_t item = out.format == 32 ? sizeof(long) : static_cast<std::size_t>(out.format / 8);
      out.bytes.assign(data, data + out.count * item);
    }
    if (data != nullptr) XFree(data);
    if (!present) return std::nullopt;
    return out;
  }

  // The 32-bit items of a property of the given type (empty when it is absent or unreadable).
  std::vector<unsigned long> property_locked(WindowId window, Atom property, Atom type) {
    const auto raw = raw_property_locked(window, property, type, 1024);
    if (!raw || raw->format != 32) return {};
    std::vector<unsigned long> out(raw->count);
    std::memcpy(out.data(), raw->bytes.data(), raw->count * sizeof(unsigned long));
    return out;
  }

  // A text property: UTF-8 as it is, Latin-1 (STRING) converted, anything else as bytes.
  std::optional<std::string> text_property_locked(WindowId window, Atom property, Atom type) {
    const auto raw = raw_property_locked(window, property, type, 65536);
    if (!raw || raw->format != 8) return std::nullopt;
    if (raw->type == XA_STRING) return x11_latin1_to_utf8(raw->bytes.data(), raw->bytes.size());
    return std::string(raw->bytes.begin(), raw->bytes.end());
  }

  bool visible_locked(WindowId window) {
    begin_locked();
    XWindowAttributes attrs{};
    return XGetWindowAttributes(display_, window, &attrs) != 0 && attrs.map_state == IsViewable;
  }

  void collect_children_locked(WindowId window, std::vector<ChildWindow>& out) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    begin_locked();
    if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0) return;
    const std::vector<Window> list(children, children + count);
    if (children != nullptr) XFree(children);
    for (Window child : list) {
      XClassHint hint{};
      std::optional<std::string> class_name;
      if (XGetClassHint(display_, child, &hint) != 0 && hint.res_class != nullptr) class_name = hint.res_class;
      if (hint.res_name != nullptr) XFree(hint.res_name);
      if (hint.res_class != nullptr) XFree(hint.res_class);
      out.push_back({child, std::move(class_name), visible_locked(child)});
      collect_children_locked(child, out);
    }
  }

  bool offers_ping_locked(WindowId window) {
    Atom* protocols = nullptr;
    int count = 0;
    begin_locked();
    if (XGetWMProtocols(display_, window, &protocols, &count) == 0) return false;
    bool ping = false;
    for (int i = 0; i < count; ++i) ping = ping || protocols[i] == net_wm_ping_;
    if (protocols != nullptr) XFree(protocols);
    return ping;
  }

  bool await_pong_locked(WindowId window, std::chrono::milliseconds budget) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    while (true) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (is_pong(event, window)) return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left.count()));
    }
  }

  bool is_pong(const XEvent& event, WindowId window) const {
    return event.type == ClientMessage && event.xclient.message_type == wm_protocols_ &&
           static_cast<Atom>(event.xclient.data.l[0]) == net_wm_ping_ &&
           static_cast<WindowId>(event.xclient.data.l[2]) == window &&
           static_cast<unsigned long>(event.xclient.data.l[1]) == ping_serial_;
  }

  // The screen saver's state and the input idle time; null without the extension.
  XScreenSaverInfo* screen_saver_info_locked() {
    int event_base = 0;
    int error_base = 0;
    if (XScreenSaverQueryExtension(display_, &event_base, &error_base) == 0) return nullptr;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (info == nullptr) return nullptr;
    if (XScreenSaverQueryInfo(display_, root_, info) == 0) {
      XFree(info);
      return nullptr;
    }
    return info;
  }

  std::mutex mutex_;  // guards every use of display_ and ping_serial_
  Display* display_;
  Window root_;
  Atom net_active_window_, net_wm_name_, utf8_string_, net_wm_pid_, net_wm_window_type_;
  Atom shell_types_[4];
  Atom wm_protocols_, net_wm_ping_;
  unsigned long ping_serial_ = 0;
};

}  // namespace

base::Result<std::unique_ptr<DesktopPort>> open_x11_desktop_port(const std::string& display_name) {
  Display* display = x11_open_display(display_name);
  if (display == nullptr) {
    return base::fail("no X display could be opened" + (display_name.empty() ? std::string() : ": " + display_name));
  }
  return std::unique_ptr<DesktopPort>(std::make_unique<X11DesktopPort>(display));
}

}  // namespace vantlecor::platform
