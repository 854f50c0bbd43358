// The program on a real display: Xvfb with a session bus of its own, where set-up picks the
// desktop shell. Everything is checked from outside, as a desktop sees it: the windows through
// their X11 properties, the tray item through a panel's watcher on the bus.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/build_paths.h"
#include "support/desktop_program.h"
#include "support/session_bus.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace vantlecor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the windows of the test's own X server.
class Screen {
 public:
  explicit Screen(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
  ~Screen() {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  bool open() const { return dpy_ != nullptr; }
  Display* dpy() const { return dpy_; }

  Atom atom(const char* name) const { return XInternAtom(dpy_, name, False); }

  // The top-level window (no window manager: a child of the root) of this program's window label,
  // which the shell gives as the window's role.
  std::optional<Window> find(const std::string& label) const {
    Window root_back, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<Window> found;
    if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root_back, &parent, &children, &count) == 0) return found;
    for (unsigned int i = 0; i < count && !found; ++i) {
      if (text_property(children[i], "WM_WINDOW_ROLE") == label) found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  std::string text_property(Window w, const char* name) const {
    std::vector<unsigned char> bytes = property(w, name, 8);
    return std::string(bytes.begin(), bytes.end());
  }

  std::vector<long> long_property(Window w, const char* name) const {
    std::vector<unsigned char> bytes = property(w, name, 32);
    std::vector<long> out(bytes.size() / sizeof(long));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(long));
    return out;
  }

  bool has_state(Window w, const char* state) const {
    for (long a : long_property(w, "_NET_WM_STATE")) {
      if (static_cast<Atom>(a) == atom(state)) return true;
    }
    return false;
  }

  XWindowAttributes attributes(Window w) const {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy_, w, &a);
    return a;
  }
  bool viewable(Window w) const { return attributes(w).map_state == IsViewable; }

  // Waits (bounded: the program is another process) until `probe` holds.
  bool wait(const std::function<bool()>& probe, std::chrono::milliseconds limit = 30s) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!probe()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  Window focus() const {
    Window w = None;
    int revert = 0;
    XGetInputFocus(dpy_, &w, &revert);
    return w;
  }

  // How much the window's pixels vary (variance of their brightness); a blank window is ~0.
  double pixel_variance(Window w) const {
    const XWindowAttributes a = attributes(w);
    XImage* image = XGetImage(dpy_, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    double sum = 0, squares = 0;
    std::size_t n = 0;
    for (int y = 0; y < a.height; y += 2) {
      for (int x = 0; x < a.width; x += 2) {
        const unsigned long p = XGetPixel(image, x, y);
        const double v = 0.299 * ((p >> 16) & 0xff) + 0.587 * ((p >> 8) & 0xff) + 0.114 * (p & 0xff);
        sum += v;
        squares += v * v;
        ++n;
      }
    }
    XDestroyImage(image);
    const double mean = sum / static_cast<double>(n);
    return squares / static_cast<double>(n) - mean * mean;
  }

  // What a window manager does when the close button is pressed.
  void request_close(Window w) const {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom("WM_PROTOCOLS");
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &e);
    XFlush(dpy_);
  }

  // The rectangles where the window takes mouse input.
  int input_rectangles(Window w) const {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(dpy_, w, ShapeInput, &count, &ordering);
    if (rects != nullptr) XFree(rects);
    return count;
  }

 private:
  std::vector<unsigned char> property(Window w, const char* name, int format) const {
    Atom type;
    int got_format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned char> out;
    if (XGetWindowProperty(dpy_, w, atom(name), 0, 1024, False, AnyPropertyType, &type, &got_format, &items, &after,
                           &data) == Success &&
        data != nullptr) {
      const std::size_t unit = got_format == 32 ? sizeof(long) : static_cast<std::size_t>(got_format / 8);
      if (got_format == format || format == 8) out.assign(data, data + items * unit);
      XFree(data);
    }
    return out;
  }

  Display* dpy_;
};

// The panel's side of the tray: the watcher script on the test's bus.
class Watcher {
 public:
  explicit Watcher(const std::string& bus)
      : process_(test::SubprocessRequest{"/usr/bin/python3",
                                         {(test::source_dir() / "tests/support/sni_watcher.py").string()},
                                         {{"DBUS_SESSION_BUS_ADDRESS", bus}}}) {}
  std::optional<std::string> line(std::chrono::milliseconds limit = 20s) { return process_.read_line(limit); }
  std::string ask(const std::string& command) {
    process_.write(command + "\n");
    return line().value_or("(no answer: " + process_.err() + ")");
  }

 private:
  test::Subprocess process_;
};

TEST(DesktopShell, WindowsOverlaysTrayAndQuitOnARealDisplay) {
  if (!test::xvfb_installed() || !test::dbus_daemon_installed()) GTEST_SKIP() << "Xvfb or dbus-daemon missing";
  test::XvfbServer xvfb("1600x1200x24");
  ASSERT_FALSE(xvfb.display().empty()) << xvfb.error();
  test::PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().empty()) << bus.error();
  Watcher watcher(bus.address());
  ASSERT_EQ(watcher.line().value_or(""), "ready");

  test::TempDir root;
  test::DesktopProgram app(root.path(), {{"DISPLAY", xvfb.display()}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  Screen screen(xvfb.display());
  ASSERT_TRUE(screen.open());

  // The tray item comes to the panel.
  const auto registered = watcher.line(30s);
  ASSERT_TRUE(registered && registered->starts_with("registered ")) << registered.value_or("") << app.output();

  // The main window shows once its page has painted, with its title and configured size.
  std::optional<Window> main;
  ASSERT_TRUE(screen.wait([&] { return (main = screen.find("main")) && screen.viewable(*main); }))
      << app.output();
  EXPECT_EQ(screen.text_property(*main, "_NET_WM_NAME"), "Vantlecor Desktop");
  XWindowAttributes main_attributes = screen.attributes(*main);
  EXPECT_EQ(main_attributes.width, 1200);
  EXPECT_EQ(main_attributes.height, 900);
  EXPECT_FALSE(screen.has_state(*main, "_NET_WM_STATE_ABOVE"));
  EXPECT_FALSE(screen.has_state(*main, "_NET_WM_STATE_SKIP_TASKBAR"));
  // The page drew something: not one flat colour.
  EXPECT_TRUE(screen.wait([&] { return screen.pixel_variance(*main) > 50.0; }, 15s))
      << "variance " << screen.pixel_variance(*main);

  // The overlays exist from set-up on, hidden; shown, they keep the focus where it was.
  const Window focused_before = screen.focus();
  for (const char* label : {"dictate-hud", "compose-caret", "suggestion-toast"}) {
    EXPECT_EQ(app.console(nlohmann::json{{"shell", "show"}, {"label", label}}).value("ok", nlohmann::json()),
              nullptr)
        << label;
  }
  std::optional<Window> hud, caret, toast;
  ASSERT_TRUE(screen.wait([&] {
    hud = screen.find("dictate-hud");
    caret = screen.find("compose-caret");
    toast = screen.find("suggestion-toast");
    return hud && caret && toast && screen.viewable(*hud) && screen.viewable(*caret) && screen.viewable(*toast);
  })) << app.output();
  EXPECT_EQ(screen.text_property(*hud, "_NET_WM_NAME"), "Vantlecor dictation");
  for (Window overlay : {*hud, *caret, *toast}) {
    const std::vector<long> motif = screen.long_property(overlay, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    EXPECT_TRUE((motif[0] & 2) != 0 && motif[2] == 0) << "undecorated";
    EXPECT_TRUE(screen.has_state(overlay, "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(screen.has_state(overlay, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(screen.has_state(overlay, "_NET_WM_STATE_SKIP_PAGER"));
  }
  // The no-activate HUD refuses the focus; the caret lets the mouse through; the see-through ones
  // have an alpha channel.
  XWMHints* hints = XGetWMHints(screen.dpy(), *hud);
  ASSERT_NE(hints, nullptr);
  EXPECT_TRUE((hints->flags & InputHint) != 0 && hints->input == False);
  XFree(hints);
  EXPECT_EQ(screen.input_rectangles(*caret), 0);
  EXPECT_GT(screen.input_rectangles(*toast), 0);
  EXPECT_EQ(screen.attributes(*hud).depth, 32);
  EXPECT_EQ(screen.attributes(*toast).depth, 24);
  EXPECT_EQ(screen.focus(), focused_before);

  // The tray's menu as the panel shows it, with the entries' states.
  const auto menu = nlohmann::json::parse(watcher.ask("menu"), nullptr, false);
  ASSERT_TRUE(menu.is_array()) << menu;
  std::map<std::string, bool> entries;
  for (const auto& entry : menu) entries[entry.at("label").get<std::string>()] = entry.at("enabled").get<bool>();
  EXPECT_EQ(entries.size(), 8u) << menu;
  EXPECT_TRUE(entries.at("Open Vantlecor"));
  EXPECT_FALSE(entries.at("Stop Recording (Ctrl+Shift+R)"));
  EXPECT_FALSE(entries.at("All caught up"));
  EXPECT_EQ(watcher.ask("title"), "Vantlecor Desktop");

  // Closing the main window hides it; the program keeps running in the tray, and the tray's
  // "Open Vantlecor" brings the window back.
  screen.request_close(*main);
  EXPECT_TRUE(screen.wait([&] { return !screen.viewable(*main); })) << app.output();
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(test::process_ended(app.pid()));
  EXPECT_EQ(watcher.ask("click Open Vantlecor"), "clicked Open Vantlecor");
  EXPECT_TRUE(screen.wait([&] { return screen.viewable(*main); })) << app.output();

  // "Quit" ends the program with status 0, and its web view processes go with it.
  const std::set<pid_t> children = test::child_processes(app.pid());
  EXPECT_FALSE(children.empty());
  EXPECT_EQ(watcher.ask("click Quit"), "clicked Quit");
  EXPECT_EQ(app.wait_exit(20s), 0) << app.output();
  EXPECT_TRUE(screen.wait([&] { return std::ranges::all_of(children, test::process_ended); }, 10s));
  // The web views' profile is the user's alone.
  EXPECT_EQ(fs::status(root.path() / "data/VantlecorDesktop/webview").permissions() & fs::perms::all,
            fs::perms::owner_all);
}

// A free loopback port (taken and let go; nothing else on this machine races for it in a test).
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A WebDriver session through WebKitWebDriver, attached to the program's web views.
class WebDriver {
 public:
  explicit WebDriver(int port) : client_("127.0.0.1", port) {
    client_.set_connection_timeout(5s);
    client_.set_read_timeout(30s);
  }
  bool ready() {
    auto status = client_.Get("/status");
    return status && status->status == 200;
  }
  nlohmann::json call(const std::string& method, const std::string& path, const nlohmann::json& body = {}) {
    const std::string at = path.starts_with("/session/") || session_.empty() ? path : "/session/" + session_ + path;
    httplib::Result r = method == "GET"      ? client_.Get(at)
                        : method == "DELETE" ? client_.Delete(at)
                                             : client_.Post(at, body.is_null() ? "{}" : body.dump(), "application/json");
    if (!r) return {{"error", "no answer"}};
    auto answer = nlohmann::json::parse(r->body, nullptr, false);
    return answer.is_object() && answer.contains("value") ? answer["value"] : answer;
  }
  bool start_session() {
    auto value = call("POST", "/session", {{"capabilities", {{"alwaysMatch", nlohmann::json::object()}}}});
    if (!value.is_object() || !value.contains("sessionId")) return false;
    session_ = value["sessionId"].get<std::string>();
    return true;
  }
  nlohmann::json script(const std::string& body) { return call("POST", "/execute/sync", {{"script", body}, {"args", nlohmann::json::array()}}); }
  nlohmann::json async_script(const std::string& body) {
    return call("POST", "/execute/async", {{"script", body}, {"args", nlohmann::json::array()}});
  }
  // The element's id, or empty.
  std::string element(const std::string& using_, const std::string& value) {
    auto found = call("POST", "/element", {{"using", using_}, {"value", value}});
    if (!found.is_object() || found.empty() || found.contains("error")) return {};
    return found.begin().value().get<std::string>();
  }
  std::string url() { return call("GET", "/url").get<std::string>(); }

 private:
  httplib::Client client_;
  std::string session_;
};

TEST(DesktopShell, MainWebViewSignsInRunsCommandsAndKeepsToItsPages) {
  const std::string driver_program = "/usr/bin/WebKitWebDriver";
  if (!test::xvfb_installed() || !test::dbus_daemon_installed() || !fs::exists(driver_program)) {
    GTEST_SKIP() << "Xvfb, dbus-daemon or WebKitWebDriver missing";
  }
  test::XvfbServer xvfb("1600x1200x24");
  ASSERT_FALSE(xvfb.display().empty()) << xvfb.error();
  test::PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().empty()) << bus.error();
  const auto server = test::source_dir() / "tests" / "support" / "fake-cloud" / "server.mjs";
  // Another checkout's run may hold port 5000 for a while: the fake waits for it.
  test::Subprocess cloud(
      test::SubprocessRequest{"/usr/bin/node", {server.string(), "--port", "5000", "--wait-for-port", "240"}, {}});
  for (;;) {
    const auto line = cloud.read_line(250s);
    ASSERT_TRUE(line) << "the fake cloud did not start: " << cloud.err();
    if (line->find("listening on") != std::string::npos) break;
  }

  // The program opens its web views to automation on this inspector address.
  const int inspector = free_port();
  test::TempDir root;
  test::DesktopProgram app(root.path(), {{"DISPLAY", xvfb.display()},
                                         {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                         {"VANTLECOR_API_BASE_URL", "http://localhost:5000"},
                                         {"VANTLECOR_WEBVIEW_AUTOMATION", "1"},
                                         {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(inspector)}});
  Screen screen(xvfb.display());
  ASSERT_TRUE(screen.open());
  std::optional<Window> main;
  ASSERT_TRUE(screen.wait([&] { return (main = screen.find("main")) && screen.viewable(*main); }))
      << app.output();

  const int driver_port = free_port();
  test::Subprocess driver(test::SubprocessRequest{
      driver_program, {"--port=" + std::to_string(driver_port), "--target=127.0.0.1:" + std::to_string(inspector)}, {}});
  WebDriver web(driver_port);
  ASSERT_TRUE(screen.wait([&] { return web.ready(); }, 10s)) << driver.err();
  ASSERT_TRUE(web.start_session()) << driver.err() << app.output();

  // The main window's own page: the program's origin, with its token gone from the address.
  const std::string page = web.url();
  EXPECT_TRUE(page.starts_with("http://127.0.0.1:") && page.find("token=") == std::string::npos) << page;

  // Signs in with the seeded account, as a user types it.
  ASSERT_TRUE(screen.wait([&] { return !web.element("xpath", "//label[contains(., 'Email')]//input").empty(); }, 15s));
  web.call("POST", "/element/" + web.element("xpath", "//label[contains(., 'Email')]//input") + "/value",
           {{"text", "demo@vantlecor.test"}});
  web.call("POST", "/element/" + web.element("xpath", "//label[contains(., 'Password')]//input") + "/value",
           {{"text", "demo-password"}});
  web.call("POST", "/element/" + web.element("css selector", "button[type='submit']") + "/click");
  EXPECT_TRUE(screen.wait([&] { return !web.element("css selector", ".app-shell").empty(); }, 20s)) << app.output();

  // A command's round trip through the channel, from inside the view.
  const auto status = web.async_script(
      "const done = arguments[arguments.length - 1];"
      "window.vantlecorHost.hostInvoke('cloud_auth_status').then(r => done(JSON.stringify(r)), e => done('error ' + e));");
  EXPECT_NE(status.dump().find(R"(\"signed_in\":true)"), std::string::npos) << status;

  // A page that tries to leave, to open a window or to download gets nothing, and a log line.
  web.script("location.href = 'https://example.org/elsewhere'; return 1;");
  web.script("return window.open('https://example.org/popup') === null;");
  web.script(
      "const a = document.createElement('a'); a.href = URL.createObjectURL(new Blob(['x']));"
      "a.download = 'x.txt'; document.body.appendChild(a); a.click(); return 1;");
  for (const char* line : {"navigation away from the program's pages refused", "new window refused",
                           "download refused"}) {
    EXPECT_TRUE(screen.wait([&] { return app.output().find(line) != std::string::npos; }, 10s)) << line;
  }
  const std::string origin = page.substr(0, page.find('/', std::string_view("http://").size()));
  EXPECT_TRUE(web.url().starts_with(origin + "/")) << web.url();
  EXPECT_FALSE(web.element("css selector", ".app-shell").empty());
  EXPECT_FALSE(fs::exists(root.path() / "Downloads" / "x.txt"));

  web.script("return window.vantlecorHost.hostInvoke('cloud_sign_out').then(() => 1);");
  ::kill(app.pid(), SIGTERM);
  EXPECT_EQ(app.wait_exit(20s), 0) << app.output();
  ::kill(cloud.pid(), SIGTERM);
}

}  // namespace
}  // namespace vantlecor
