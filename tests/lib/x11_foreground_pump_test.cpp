// The foreground pump on a real X server (Xvfb, started by the test, no window manager): the
// test sets the root's _NET_ACTIVE_WINDOW itself, as a window manager would.
// Our headers first: Xlib's macros (Status, ...) would break them.
#include "base/state_store.h"
#include "base/task_set.h"
#include "lib/capture_start.h"
#include "platform/foreground_pump.h"
#include "support/log_capture.h"
#include "support/xvfb.h"
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

namespace vantlecor::lib {
namespace {

constexpr const char* kWatchFailed = "foreground watch failed — foreground events will not fire";

// Runs the pump on a task and keeps what it reported. `mutex` guards `events`.
struct PumpUnderTest {
  explicit PumpUnderTest(const std::string& display) {
    platform::ForegroundPumpCallbacks callbacks{
        .report_thread_id = [this](std::uint32_t id) { reported.set_value(id); },
        .on_event =
            [this](std::uint32_t event) {
              std::lock_guard lock(mutex);
              events.push_back(event);
            },
    };
    task = base::OwnedTask("pump-test", [display, callbacks](std::stop_token stop) {
      platform::foreground_pump_run(display, callbacks, stop);
    });
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return events.size();
  }
  bool wait_count(std::size_t n) {
    for (int i = 0; i < 1000 && count() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return count() >= n;
  }

  std::promise<std::uint32_t> reported;
  std::mutex mutex;
  std::vector<std::uint32_t> events;
  base::OwnedTask task;  // last: stopped before the fields it writes go
};

bool wait_for_message(const test::LogCapture& logs, std::string_view prefix) {
  for (int i = 0; i < 1000; ++i) {
    for (const auto& m : logs.messages()) {
      if (m.starts_with(prefix)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(X11ForegroundPump, EachActiveWindowChangeGivesOneSignalAndOtherPropertiesNone) {
  if (!test::xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed";
  test::XvfbServer server;
  ASSERT_FALSE(server.display().empty()) << server.error();
  Display* display = XOpenDisplay(server.display().c_str());
  ASSERT_NE(display, nullptr);
  const Window root = DefaultRootWindow(display);
  const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  const Atom other = XInternAtom(display, "_NET_CLIENT_LIST", False);

  test::LogCapture logs;
  {
    PumpUnderTest pump(server.display());
    auto reported = pump.reported.get_future();
    ASSERT_EQ(reported.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const std::uint32_t id = reported.get();
    EXPECT_NE(id, static_cast<std::uint32_t>(::gettid()));  // the pump's own thread
    ASSERT_TRUE(wait_for_message(logs, "foreground watch registered on thread " + std::to_string(id)));

    // Other properties first: any signal they gave would come before the three below.
    for (long value : {1L, 2L}) {
      XChangeProperty(display, root, other, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&value), 1);
    }
    for (long window : {0x200001L, 0x200002L, 0x200001L}) {
      XChangeProperty(display, root, active, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&window), 1);
    }
    XSync(display, False);
    ASSERT_TRUE(pump.wait_count(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard lock(pump.mutex);
    EXPECT_EQ(pump.events, std::vector<std::uint32_t>(3, platform::kForegroundEvent));
  }
  // The stop reached the pump through its eventfd.
  EXPECT_EQ(logs.count("foreground watch unregistered, message-pump thread exiting"), 1);
  EXPECT_EQ(logs.count(kWatchFailed), 0);
  XCloseDisplay(display);
}

TEST(X11ForegroundPump, NoDisplayEndsSilentlyAndAnUnreachableOneLogsTheFailureOnce) {
  ForegroundSignalSlot slot;
  auto start_with = [&slot](std::string display, base::StateStore& state, base::TaskSet& tasks) {
    capture_loop_start(
        {.app = &state,
         .tasks = &tasks,
         .slot = &slot,
         .pump = [display](
                     const platform::ForegroundPumpCallbacks& callbacks,
                     std::stop_token stop) { platform::foreground_pump_run(display, callbacks, std::move(stop)); },
         .spawn_loop = [](CaptureLoopChannels) { return base::OwnedTask("capture-loop", [](std::stop_token) {}); }});
    tasks.join_all();
  };

  {
    test::LogCapture logs;
    base::StateStore state;
    base::TaskSet tasks;
    start_with("", state, tasks);
    EXPECT_EQ(logs.messages(), std::vector<std::string>{"capture loop started"});
  }
  {
    test::LogCapture logs;
    base::StateStore state;
    base::TaskSet tasks;
    start_with(":65000", state, tasks);  // no server there
    EXPECT_EQ(logs.count(kWatchFailed), 1);
    EXPECT_EQ(logs.find(kWatchFailed)->level, log::Level::Error);
    EXPECT_EQ(logs.find(kWatchFailed)->target, "vantlecor_desktop_lib::capture_loop");
    EXPECT_EQ(logs.count("capture loop started"), 1);  // the id was sent before the watch failed
  }
}

}  // namespace
}  // namespace vantlecor::lib
