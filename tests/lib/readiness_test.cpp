// The main window's hand-shake: the page's main_window_ready call, and the paint watchdog when
// that call never comes, on a manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "base/clock.h"
#include "base/state_store.h"
#include "base/task.h"
#include "commands/dispatch.h"
#include "commands/families.h"
#include "lib/paint_watchdog.h"
#include "shell/headless_shell.h"
#include "shell/main_window.h"
#include "support/log_capture.h"

namespace vantlecor::lib {
namespace {

// Hands out numbered page addresses, so a reload shows as a new address.
struct ReadinessPages final : shell::PageHost {
  int opened = 0;
  std::vector<std::string> navigated;
  std::string open_page(std::string_view label, std::string_view path) override {
    return std::string(label) + std::string(path) + "#" + std::to_string(++opened);
  }
  std::string navigate_page(std::string_view label, std::string_view path) override {
    navigated.emplace_back(path);
    return open_page(label, path);
  }
  void close_page(std::string_view) override {}
  void push_event(std::string_view, std::string_view, const std::string&) override {}
};

class Readiness : public ::testing::Test {
 public:
  void SetUp() override {
    shell.set_monitors({{.area = {0, 0, 1366, 768}, .work_area = {0, 0, 1366, 728}}});
    ASSERT_TRUE(
        shell.create_window({.label = "main", .url = "/index.html", .width = 1184, .height = 861, .visible = false}));
    ASSERT_TRUE(shell.set_frame("main", 16, 39));
    state->manage(std::shared_ptr<platform::Shell>(&shell, [](platform::Shell*) {}));
    state->manage(ready);
  }
  void start_watchdog() {
    watchdog =
        base::OwnedTask("paint-watchdog", [this, flag = std::shared_ptr<const std::atomic<bool>>(ready->ready)](
                                              std::stop_token stop) { paint_watchdog(shell, flag, clock, stop); });
  }
  // Moves time on by whole seconds, each once the watchdog waits.
  void seconds(int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(clock.wait_for_sleepers(1));
      clock.advance(std::chrono::seconds(1));
    }
  }
  void ready_call() {
    auto table = commands::build_command_table();
    ASSERT_TRUE(table.has_value());
    commands::Dispatcher dispatcher(std::make_shared<const commands::CommandTable>(std::move(*table)), state);
    auto answer = dispatcher.call("main_window_ready", nlohmann::json::object());
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, nlohmann::json(nullptr));
  }
  std::vector<std::string> warnings() const { return logs.messages("vantlecor_desktop_lib"); }

  test::LogCapture logs;
  ReadinessPages pages;
  shell::HeadlessShell shell{pages};
  std::shared_ptr<base::StateStore> state = std::make_shared<base::StateStore>();
  std::shared_ptr<shell::MainWindowReady> ready = std::make_shared<shell::MainWindowReady>();
  base::ManualClock clock;
  base::OwnedTask watchdog;
};

TEST_F(Readiness, TheReadyCallFitsShowsAndFocusesAndTheWatchdogEndsSilently) {
  start_watchdog();
  ready_call();
  auto main = shell.window("main");
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  EXPECT_EQ(std::pair(main->width, main->height), std::pair(1184, 689));  // fitted
  EXPECT_EQ(std::pair(main->x, main->y), std::pair(83, 0));
  EXPECT_TRUE(ready->ready->load());
  seconds(1);
  watchdog.stop();  // joins: it had ended at its first check
  EXPECT_TRUE(warnings().empty());
  EXPECT_TRUE(pages.navigated.empty());

  // A reload after that fits, shows and focuses again.
  ASSERT_TRUE(shell.hide("main"));
  ready_call();
  EXPECT_TRUE(shell.window("main")->visible);
}

TEST_F(Readiness, WithNoCallTheWatchdogReloadsOnceAt18sAndShowsTheWindowAt28s) {
  start_watchdog();
  const std::string first_url = shell.current_url("main").value();
  seconds(17);
  EXPECT_TRUE(warnings().empty());
  seconds(1);
  ASSERT_TRUE(clock.wait_for_sleepers(1));  // the second phase has begun
  EXPECT_EQ(warnings(), std::vector<std::string>{"main window not painted after 18s — re-navigating to dev URL once"});
  EXPECT_EQ(pages.navigated, std::vector<std::string>{"/index.html"});  // its own page, never a dev server
  EXPECT_NE(shell.current_url("main").value(), first_url);
  EXPECT_FALSE(shell.window("main")->visible);

  seconds(10);
  watchdog.stop();
  EXPECT_EQ(warnings(),
            (std::vector<std::string>{"main window not painted after 18s — re-navigating to dev URL once",
                                      "main window still not painted after re-navigate — showing it anyway"}));
  auto main = shell.window("main");
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  EXPECT_EQ(std::pair(main->width, main->height), std::pair(1184, 689));
  EXPECT_EQ(pages.navigated.size(), 1u);
}

TEST_F(Readiness, ALateCallEndsTheWatchdogWithoutItsShowing) {
  start_watchdog();
  seconds(19);  // re-navigated at 18 s, waiting for 20 s
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  ready_call();
  ASSERT_TRUE(shell.hide("main"));  // as if the user hid it at once
  seconds(1);
  watchdog.stop();
  EXPECT_EQ(warnings(), std::vector<std::string>{"main window not painted after 18s — re-navigating to dev URL once"});
  EXPECT_FALSE(shell.window("main")->visible);
}

TEST_F(Readiness, WithoutAMainWindowTheWatchdogNeitherNavigatesNorSpeaks) {
  ASSERT_TRUE(shell.close("main"));
  start_watchdog();
  seconds(28);
  watchdog.stop();
  EXPECT_TRUE(warnings().empty());
  EXPECT_TRUE(pages.navigated.empty());
  ready_call();  // sets the flag and nothing else
  EXPECT_TRUE(ready->ready->load());
}

}  // namespace
}  // namespace vantlecor::lib
