// Captures of real GTK 3 windows: Xvfb on a display of its own, the AT-SPI bus started in the
// test's private session bus, a small python3-gi window, read through AT-SPI, grabbed through
// X11 and, for drawn text, read by Tesseract. Skipped when Xvfb is missing or no session bus
// is there (scripts/with-session-bus provides one).
// Our headers first: Xlib's macros (Status, ...) would break them.
#include "capture/foreground.h"
#include "capture/pipeline.h"
#include "screenshots/ocr.h"
#include "support/build_paths.h"
#include "support/subprocess.h"
#include "support/session_bus.h"
#include "support/xvfb.h"
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace vantlecor::screenshots::test {
namespace {

using vantlecor::test::Subprocess;

bool dc_a11y_bus_answers() {
  return std::system(
             "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
             "org.a11y.Bus.GetAddress >/dev/null 2>&1") == 0;
}

// The process id of the accessibility bus's launcher on the session bus, or "".
std::string dc_a11y_launcher_pid() {
  FILE* out = popen(
      "dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
      "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.a11y.Bus 2>/dev/null",
      "r");
  if (out == nullptr) return {};
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
  pclose(out);
  const std::size_t at = text.find("uint32 ");
  if (at == std::string::npos) return {};
  std::string pid = text.substr(at + 7);
  pid.resize(pid.find_first_not_of("0123456789"));
  return pid;
}

// The top-level window with this title, or 0.
Window dc_find_window(Display* display, Window parent, const std::string& title) {
  Window root_return = 0, parent_return = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, parent, &root_return, &parent_return, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
      if (title == name) found = children[i];
      XFree(name);
    }
    if (found == 0) found = dc_find_window(display, children[i], title);
  }
  if (children != nullptr) XFree(children);
  return found;
}

class DesktopCapture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!vantlecor::test::xvfb_installed() || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return;
    server_ = new vantlecor::test::XvfbServer();
    if (server_->display().empty()) return;
    // Asking for the bus's address starts it through the session bus; the launcher is run by
    // hand only where the session bus cannot start it.
    if (!dc_a11y_bus_answers()) {
      bus_ = new Subprocess({"/usr/libexec/at-spi-bus-launcher", {"--launch-immediately"}, {}, false});
      for (int i = 0; i < 100 && !dc_a11y_bus_answers(); ++i) usleep(50000);
    }
    setenv("DISPLAY", server_->display().c_str(), 1);
    auto port = platform::open_x11_desktop_port(server_->display());
    auto grabber = platform::open_x11_window_grabber(server_->display());
    if (!port || !grabber) return;
    port_ = port->release();
    grabber_ = grabber->release();
    service_ = platform::open_atspi_service(*port_).release();
    ocr_service_ = platform::open_tesseract_ocr().release();
  }
  static void TearDownTestSuite() {
    delete ocr_service_;
    delete service_;
    delete grabber_;
    delete port_;
    delete bus_;
    delete server_;
  }
  void SetUp() override {
    if (!vantlecor::test::xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed";
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
    ASSERT_NE(service_, nullptr) << "the display or the accessibility bus did not come up";
  }

  // Shows the window of `mode`, makes it the active one and captures it on a fresh thread.
  capture::CaptureOutcome capture_window(const std::string& mode, bool ocr_enabled, bool keep_frame,
                                         capture::CaptureDepth depth = capture::CaptureDepth::Full) {
    const std::string title = "Vantlecor test " + mode;
    Subprocess window({"/usr/bin/python3",
                       {(vantlecor::test::source_dir() / "tests/screenshots/data/gtk_window.py").string(), mode, title},
                       {{"DISPLAY", server_->display()}, {"NO_AT_BRIDGE", std::nullopt}, {"GTK_A11Y", std::nullopt}},
                       false});
    EXPECT_EQ(window.read_line(std::chrono::seconds(20)), "ready") << window.err();
    Display* display = XOpenDisplay(server_->display().c_str());
    const Window id = dc_find_window(display, DefaultRootWindow(display), title);
    EXPECT_NE(id, 0u);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    XChangeProperty(display, DefaultRootWindow(display), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&id), 1);
    XSync(display, False);
    XCloseDisplay(display);
    window_size_ = port_->window_rect(id).value_or(platform::ScreenRect{});
    capture::CaptureOutcome outcome = capture::CaptureFailed{base::Error("not run")};
    // The window's frame reaches the accessibility registry a moment after the window shows,
    // later on a loaded machine: until it is there, the capture is tried again.
    for (int attempt = 0; attempt < 40; ++attempt) {
      std::thread([&] {
        ScreenOcr ocr(*ocr_service_);
        const capture::CaptureDeps deps{*service_, *port_, base::real_clock(), *grabber_, &ocr, {}};
        auto info = capture::get_info_for_hwnd(*port_, id);
        if (!info) return;
        const config::PrivacyControlsConfig privacy{{}, {}};
        outcome = capture::capture_foreground(
            deps, *info, privacy,
            {capture::PasswordScanProfile::Ambient, false, depth, ocr_enabled, keep_frame});
      }).join();
      const std::string described = dc_describe(outcome);
      if (described.find("no accessible frame for the window") == std::string::npos &&
          described.find("skeleton read failed") == std::string::npos) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return outcome;
  }

  static std::string dc_describe(const capture::CaptureOutcome& o) {
    if (const auto* s = std::get_if<capture::CaptureSkipped>(&o)) return "skipped: " + capture::display(s->reason);
    if (const auto* f = std::get_if<capture::CaptureFailed>(&o)) return "failed: " + f->error.chain();
    return "captured: " + std::get<capture::ForegroundCapture>(o).text;
  }

  platform::ScreenRect window_size_;
  static inline vantlecor::test::XvfbServer* server_ = nullptr;
  static inline Subprocess* bus_ = nullptr;
  static inline platform::DesktopPort* port_ = nullptr;
  static inline platform::WindowGrabber* grabber_ = nullptr;
  static inline platform::AccessibilityService* service_ = nullptr;
  static inline platform::OcrService* ocr_service_ = nullptr;
};

TEST_F(DesktopCapture, LabelAndEntryTextsThroughAccessibilityWithTheKeptFrame) {
  const capture::CaptureOutcome outcome = capture_window("text", false, true);
  ASSERT_TRUE(std::holds_alternative<capture::ForegroundCapture>(outcome)) << dc_describe(outcome);
  const auto& captured = std::get<capture::ForegroundCapture>(outcome);
  EXPECT_EQ(captured.text_source, capture::TextSource::A11y);
  EXPECT_NE(captured.text.find("Harbour inspection schedule"), std::string::npos) << captured.text;
  EXPECT_NE(captured.text.find("Ferry departs at noon"), std::string::npos) << captured.text;
  ASSERT_TRUE(captured.frame);
  EXPECT_EQ(captured.frame->width, std::uint32_t(window_size_.right - window_size_.left));
  EXPECT_EQ(captured.frame->height, std::uint32_t(window_size_.bottom - window_size_.top));
}

TEST_F(DesktopCapture, PasswordEntrySkipsTheWindow) {
  const capture::CaptureOutcome outcome = capture_window("password", false, false);
  ASSERT_TRUE(std::holds_alternative<capture::CaptureSkipped>(outcome)) << dc_describe(outcome);
  EXPECT_EQ(capture::display(std::get<capture::CaptureSkipped>(outcome).reason), "PasswordFieldDetected");
}

TEST_F(DesktopCapture, DrawnTextIsReadByOcr) {
  const capture::CaptureOutcome outcome = capture_window("drawn", true, true);
  ASSERT_TRUE(std::holds_alternative<capture::ForegroundCapture>(outcome)) << dc_describe(outcome);
  const auto& captured = std::get<capture::ForegroundCapture>(outcome);
  EXPECT_EQ(captured.text_source, capture::TextSource::Ocr);
  EXPECT_NE(captured.text.find("Lighthouse"), std::string::npos) << captured.text;
  ASSERT_TRUE(captured.frame);
  // The drawing area's top-left corner is painted white.
  const std::size_t px = (std::size_t{20} * captured.frame->width + 5) * 4;
  EXPECT_EQ(captured.frame->pixels[px], 0xFF);
  EXPECT_EQ(captured.frame->pixels[px + 1], 0xFF);
  EXPECT_EQ(captured.frame->pixels[px + 2], 0xFF);
}

// OCR adds to what accessibility read and never takes from it: the selected entry (white on
// blue), a line longer than the window read at skeleton depth, and a drawn-only area. The text
// cursor never becomes text.
TEST_F(DesktopCapture, OcrAddsWhatAccessibilityLackedAndKeepsEveryAccessibleLine) {
  struct Case {
    const char* mode;
    capture::CaptureDepth depth;
    std::vector<std::string> wanted;
  };
  const Case cases[] = {
      {"selection", capture::CaptureDepth::Full, {"Harbour inspection schedule", "Ferry departs at noon"}},
      {"longline", capture::CaptureDepth::Skeleton, {"Tide tables", "before the ferries leave for the northern islands and the fishing fleet returns"}},
      {"drawn", capture::CaptureDepth::Full, {"Lighthouse"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const capture::CaptureOutcome outcome = capture_window(c.mode, true, false, c.depth);
    ASSERT_TRUE(std::holds_alternative<capture::ForegroundCapture>(outcome)) << dc_describe(outcome);
    const std::string& text = std::get<capture::ForegroundCapture>(outcome).text;
    RecordProperty(std::string("text_") + c.mode, text);
    for (const std::string& want : c.wanted) EXPECT_NE(text.find(want), std::string::npos) << text;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', end + 1)) {
      if (end > 0) {
        EXPECT_NE(text[end - 1], '|') << text;
      }
    }
    EXPECT_FALSE(text.ends_with("|")) << text;
  }
}

// A bus that cannot be reached, or that went away under the running capture, is an error
// value for every capture ("accessibility unavailable"), never the end of the process.
TEST_F(DesktopCapture, ALostAccessibilityBusIsAnAnswerNotAnEnd) {
  // A session bus of this test's own (nothing in this process has used one yet): ending the
  // accessibility bus it starts disturbs no other test.
  vantlecor::test::PrivateSessionBus session;
  ASSERT_FALSE(session.address().empty()) << session.error();
  setenv("DBUS_SESSION_BUS_ADDRESS", session.address().c_str(), 1);

  auto unavailable = [&] {
    const capture::CaptureOutcome outcome = capture_window("text", true, false);
    ASSERT_TRUE(std::holds_alternative<capture::CaptureSkipped>(outcome)) << dc_describe(outcome);
    EXPECT_EQ(capture::display(std::get<capture::CaptureSkipped>(outcome).reason), "UiaUnavailable");
  };
  // An address whose socket is gone, before the first read.
  setenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/vantlecor-test/at-spi-bus", 1);
  unavailable();
  unavailable();
  unsetenv("AT_SPI_BUS_ADDRESS");
  EXPECT_EQ(dc_describe(capture_window("text", false, false)).rfind("captured: ", 0), 0u);

  // The bus launcher ends under the running capture: the session bus starts another on the
  // next request, which this run does not read from.
  const std::string pid = dc_a11y_launcher_pid();
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(std::system(("kill " + pid).c_str()), 0);
  for (int i = 0; i < 100 && std::system(("kill -0 " + pid + " 2>/dev/null").c_str()) == 0; ++i) usleep(50000);
  unavailable();
  unavailable();
}

}  // namespace
}  // namespace vantlecor::screenshots::test
