// The tray as set-up builds it, driven through the headless shell's tray model, the three tray
// commands and the icon and menu callbacks, on a manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/auth.h"
#include "base/clock.h"
#include "base/state_store.h"
#include "commands/dispatch.h"
#include "commands/families.h"
#include "lib/tray/labels.h"
#include "lib/tray/tray.h"
#include "shell/headless_shell.h"
#include "shell/icons.h"
#include "support/log_capture.h"
#include "support/memory_credential_store.h"
#include "support/test_jwt.h"
#include "vault/secrets.h"

namespace vantlecor::lib::tray {
namespace {

using nlohmann::json;

// Records what each window's page is sent.
struct TrayPages final : shell::PageHost {
  std::mutex mutex;
  std::vector<std::tuple<std::string, std::string, std::string>> pushed;  // label, event, payload
  std::string open_page(std::string_view label, std::string_view) override { return std::string(label); }
  void close_page(std::string_view) override {}
  void push_event(std::string_view label, std::string_view event, const std::string& payload) override {
    std::lock_guard lock(mutex);
    pushed.emplace_back(label, event, payload);
  }
};

class Tray : public ::testing::Test {
 public:
  ~Tray() override {
    // Every swap task ends once its half second has passed.
    for (int i = 0; i < 1000 && done_.load() < started_.load(); ++i) {
      clock.advance(std::chrono::milliseconds(100));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard lock(threads_mutex_);
    threads_.clear();
  }
  void SetUp() override {
    ASSERT_TRUE(shell.create_window({.label = "main", .url = "/index.html", .visible = false, .focus = false}));
    state->manage(std::shared_ptr<platform::Shell>(&shell, [](platform::Shell*) {}));
    ASSERT_TRUE(tray_create(app(), clock, runner(), shell::tray_urgent_png()));
  }

  AppHandle app() { return {&shell, state.get()}; }
  TaskRunner runner() {
    return [this](std::move_only_function<void()> task) {
      ++started_;
      std::lock_guard lock(threads_mutex_);
      threads_.emplace_back([this, task = std::move(task)]() mutable {
        task();
        ++done_;
      });
    };
  }
  // Waits (real time) until `n` tasks have ended.
  bool tasks_done(int n) {
    for (int i = 0; i < 5000 && done_.load() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done_.load() >= n;
  }
  int tasks_started() const { return started_.load(); }

  commands::Answer call(std::string_view name, json args) {
    auto table = commands::build_command_table();
    EXPECT_TRUE(table.has_value());
    commands::Dispatcher dispatcher(std::make_shared<const commands::CommandTable>(std::move(*table)), state);
    return dispatcher.call(std::string(name), std::move(args));
  }

  platform::TrayModel model() const { return shell.tray().value(); }
  platform::TrayMenuItem item(std::string_view id) const {
    for (const auto& i : model().menu) {
      if (i.id == id) return i;
    }
    ADD_FAILURE() << "no item " << id;
    return {};
  }
  std::vector<std::tuple<std::string, std::string, std::string>> pushed() {
    std::lock_guard lock(pages.mutex);
    return pages.pushed;
  }
  void sign_in(std::int64_t exp_offset_secs) {
    store->put(vault::kCredentialService, auth::kEmailEntry, platform::secret_from_text("u@example.org"));
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
    store->put(vault::kCredentialService, auth::auth_jwt_key("u@example.org"),
               platform::secret_from_text(test::test_jwt("user-1", now + exp_offset_secs)));
  }
  void register_auth() {
    state->manage(
        std::make_shared<auth::Auth>(store, clock, nullptr, nullptr, [](std::move_only_function<void()> f) { f(); }));
  }

  test::LogCapture logs;
  TrayPages pages;
  shell::HeadlessShell shell{pages};
  std::shared_ptr<base::StateStore> state = std::make_shared<base::StateStore>();
  base::ManualClock clock;
  std::shared_ptr<test::MemoryCredentialStore> store = std::make_shared<test::MemoryCredentialStore>();

 private:
  std::atomic<int> started_{0}, done_{0};
  std::mutex threads_mutex_;
  std::vector<std::jthread> threads_;
};

TEST_F(Tray, StartsWithTheMenuOfTheTableTheDefaultTooltipAndTheNormalImage) {
  const std::vector<platform::TrayMenuItem> expected = {
      {"tray-sidekick", "Sidekick\tCtrl+Shift+S", true},
      {.separator = true},
      {"tray-open", "Open Vantlecor", true},
      {.separator = true},
      {"tray-urgent-jump", "All caught up", false},
      {"nav-today", "Today", true},
      {.separator = true},
      {"start-recording", "Start Recording (Ctrl+Shift+R)", true},
      {"stop-recording", "Stop Recording (Ctrl+Shift+R)", false},
      {"voice-assistant-info", "Voice Assistant — Hold Ctrl+Alt+D", false},
      {.separator = true},
      {"quit", "Quit", true},
  };
  EXPECT_EQ(model().menu, expected);
  EXPECT_EQ(model().tooltip, "Vantlecor Desktop");
  EXPECT_FALSE(model().menu_on_left_click);
  EXPECT_EQ(model().image, shell::default_window_icon());
  EXPECT_EQ(model().image.width, 512);
  EXPECT_EQ(model().image.rgba.size(), 512u * 512u * 4u);

  auto tray = state->get<TrayState>();
  ASSERT_TRUE(tray);
  EXPECT_EQ(state->get<shell::TrayStatus>().get(), tray.get());
  EXPECT_NE(tray->urgent_image(), tray->normal_image());  // the decoded picture with its red dot
  EXPECT_EQ(tray->urgent_image().width, 512);
}

TEST_F(Tray, AnUndecodableUrgentPictureFallsBackToTheNormalImage) {
  shell::HeadlessShell other{pages};
  base::StateStore other_state;
  const std::uint8_t garbage[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
  ASSERT_TRUE(tray_create({&other, &other_state}, clock, runner(), garbage));
  auto warned = logs.find("failed to decode tray-urgent.png; falling back to normal icon");
  ASSERT_TRUE(warned);
  EXPECT_EQ(warned->target, "vantlecor_desktop_lib::tray");
  EXPECT_FALSE(warned->fields.at("error").empty());
  auto tray = other_state.get<TrayState>();
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->urgent_image(), tray->normal_image());
}

TEST_F(Tray, AFailedBuildRegistersNothing) {
  shell::HeadlessShell other{pages};
  other.inject_faults({.tray_create = true});
  base::StateStore other_state;
  auto built = tray_create({&other, &other_state}, clock, runner(), shell::tray_urgent_png());
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message, "the tray icon could not be built");
  EXPECT_FALSE(other_state.get<TrayState>());
  EXPECT_FALSE(other_state.get<shell::TrayStatus>());
  EXPECT_FALSE(other.tray());
}

TEST(TrayTooltip, FirstMatchingRowWins) {
  struct Case {
    TooltipFields fields;
    std::string_view tooltip;
  };
  const Case cases[] = {
      {{}, "Vantlecor Desktop"},
      {{.recording = true}, "Vantlecor — Recording…"},
      {{.recording = true, .urgent = 1}, "Vantlecor — Recording… (1 urgent)"},
      {{.recording = true, .urgent = 2, .channel_error = true}, "Vantlecor — Recording… (2 urgent)"},
      {{.recording = true, .classifying = true, .cloud_limit = true}, "Vantlecor — Recording…"},
      {{.urgent = 1, .classifying = true}, "Vantlecor Desktop — 1 urgent"},
      {{.urgent = 2}, "Vantlecor Desktop — 2 urgent"},
      {{.urgent = 1234567, .sidekick_paused = true}, "Vantlecor Desktop — 1234567 urgent"},
      {{.classifying = true, .sidekick_paused = true, .channel_error = true, .cloud_limit = true},
       "Vantlecor Desktop — checking…"},
      {{.sidekick_paused = true, .channel_error = true, .cloud_limit = true}, "Vantlecor Desktop — Sidekick paused"},
      {{.channel_error = true, .cloud_limit = true}, "Vantlecor Desktop — channel disconnected"},
      {{.cloud_limit = true}, "Vantlecor Desktop — cloud limit reached"},
  };
  for (const Case& c : cases) EXPECT_EQ(tray_tooltip_text(c.fields), c.tooltip);
}

TEST_F(Tray, StatusCommandsRefreshTheTooltipAndRecordingSwitchesTheItems) {
  ASSERT_TRUE(call("set_tray_classifying", {{"classifying", true}}));
  ASSERT_TRUE(call("set_tray_channel_error", {{"error", true}}));
  EXPECT_EQ(model().tooltip, "Vantlecor Desktop — checking…");
  ASSERT_EQ(call("set_tray_classifying", {{"classifying", false}}).value(), json(nullptr));
  EXPECT_EQ(model().tooltip, "Vantlecor Desktop — channel disconnected");

  tray_set_recording(*state, true);
  EXPECT_FALSE(item("start-recording").enabled);
  EXPECT_TRUE(item("stop-recording").enabled);
  EXPECT_EQ(model().tooltip, "Vantlecor — Recording…");
  tray_set_recording(*state, false);
  EXPECT_TRUE(item("start-recording").enabled);
  EXPECT_FALSE(item("stop-recording").enabled);
  EXPECT_EQ(model().tooltip, "Vantlecor Desktop — channel disconnected");
}

TEST_F(Tray, CommandsDoNothingWithoutATrayAndRefuseCountsThatAreNotWhole) {
  const json bad_counts[] = {-1, 2.5, "3", nullptr};
  for (const json& count : bad_counts) {
    auto answer = call("set_tray_attention", {{"count", count}});
    ASSERT_FALSE(answer) << count;
    EXPECT_TRUE(commands::answer_error_text(answer.error()).starts_with("invalid args `count` for command "))
        << commands::answer_error_text(answer.error());
  }
  EXPECT_EQ(item("tray-urgent-jump").label, "All caught up");
  EXPECT_EQ(tasks_started(), 0);

  // A run whose tray was never built: every command answers null and nothing happens.
  auto table = commands::build_command_table();
  ASSERT_TRUE(table.has_value());
  commands::Dispatcher bare(std::make_shared<const commands::CommandTable>(std::move(*table)),
                            std::make_shared<base::StateStore>());
  EXPECT_EQ(bare.call("set_tray_attention", json{{"count", 4}}).value(), json(nullptr));
  EXPECT_EQ(bare.call("set_tray_channel_error", json{{"error", true}}).value(), json(nullptr));
  EXPECT_EQ(bare.call("set_tray_classifying", json{{"classifying", true}}).value(), json(nullptr));
  EXPECT_EQ(model().tooltip, "Vantlecor Desktop");
}

TEST_F(Tray, TheUrgentItemFollowsTheCountAndTheIconSwapsHalfASecondAfterACrossing) {
  auto tray = state->get<TrayState>();
  ASSERT_TRUE(call("set_tray_attention", {{"count", 3}}));
  EXPECT_EQ(item("tray-urgent-jump"), (platform::TrayMenuItem{"tray-urgent-jump", "3 urgent", true}));
  EXPECT_EQ(model().tooltip, "Vantlecor Desktop — 3 urgent");
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(std::chrono::milliseconds(200));
  ASSERT_TRUE(call("set_tray_attention", {{"count", 5}}));  // between two non-zero counts: no swap
  EXPECT_EQ(tasks_started(), 1);
  EXPECT_EQ(item("tray-urgent-jump").label, "5 urgent");
  clock.advance(std::chrono::milliseconds(299));
  EXPECT_EQ(model().image, tray->normal_image());
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(tasks_done(1));
  EXPECT_EQ(model().image, tray->urgent_image());

  ASSERT_TRUE(call("set_tray_attention", {{"count", 1}}));
  EXPECT_EQ(item("tray-urgent-jump"), (platform::TrayMenuItem{"tray-urgent-jump", "1 urgent", true}));
  EXPECT_EQ(tasks_started(), 1);
}

TEST_F(Tray, ABurstEndsInOneSwapThatMatchesTheFinalCount) {
  auto tray = state->get<TrayState>();
  ASSERT_TRUE(call("set_tray_attention", {{"count", 1}}));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(std::chrono::milliseconds(300));
  ASSERT_TRUE(call("set_tray_attention", {{"count", 0}}));
  EXPECT_EQ(item("tray-urgent-jump"), (platform::TrayMenuItem{"tray-urgent-jump", "All caught up", false}));
  ASSERT_TRUE(clock.wait_for_sleepers(2));
  EXPECT_EQ(tasks_started(), 2);
  // The icon is made to look urgent once, so a real failure shows below if it were swapped.
  shell.inject_faults({.tray_image = true});
  clock.advance(std::chrono::milliseconds(200));  // the first task wakes: a later crossing decides
  ASSERT_TRUE(tasks_done(1));
  EXPECT_EQ(logs.count("failed to swap tray icon"), 0);
  shell.inject_faults({});
  clock.advance(std::chrono::milliseconds(300));
  ASSERT_TRUE(tasks_done(2));
  EXPECT_EQ(model().image, tray->normal_image());
  EXPECT_EQ(model().tooltip, "Vantlecor Desktop");
}

TEST_F(Tray, AFailedSwapIsLoggedWithWhetherTheUrgentImageWasMeant) {
  shell.inject_faults({.tray_image = true});
  ASSERT_TRUE(call("set_tray_attention", {{"count", 2}}));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(std::chrono::milliseconds(500));
  ASSERT_TRUE(tasks_done(1));
  auto warned = logs.find("failed to swap tray icon");
  ASSERT_TRUE(warned);
  EXPECT_EQ(warned->target, "vantlecor_desktop_lib::tray");
  EXPECT_EQ(warned->fields.at("error"), "the tray image could not be set");
  EXPECT_EQ(warned->fields.at("urgent"), "true");
}

TEST_F(Tray, QuitEndsTheRunWithStatusZero) {
  ASSERT_TRUE(shell.choose_tray_item("quit"));
  EXPECT_EQ(shell.run(), 0);
}

TEST_F(Tray, OpenTodayAndTheUrgentItemBringTheMainWindowHome) {
  ASSERT_TRUE(call("set_tray_attention", {{"count", 1}}));  // enables the urgent item
  ASSERT_TRUE(shell.create_window({.label = "other", .url = "/index.html", .visible = false, .focus = false}));
  for (const char* id : {"tray-open", "nav-today", "tray-urgent-jump"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(shell.hide("main"));
    {
      std::lock_guard lock(pages.mutex);
      pages.pushed.clear();
    }
    ASSERT_TRUE(shell.choose_tray_item(id));
    auto main = shell.window("main");
    EXPECT_TRUE(main->visible);
    EXPECT_TRUE(main->focused);
    EXPECT_FALSE(main->minimized);
    EXPECT_EQ(
        pushed(),
        (std::vector<std::tuple<std::string, std::string, std::string>>{{"main", "nav:goto", R"({"path":"/home"})"}}));
  }
}

TEST_F(Tray, RecordingItemsAskForSignInFirst) {
  register_auth();
  // Signed out, then with a token that has expired: routed to the sign-in page, nothing started.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    if (pass == 1) sign_in(-10);
    logs.clear();
    ASSERT_TRUE(shell.choose_tray_item("start-recording"));
    auto asked = logs.find("tray: action requires sign-in, routing to /sign-in");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->level, log::Level::Info);
    EXPECT_EQ(std::get<2>(pushed().back()), R"({"path":"/sign-in"})");
    EXPECT_TRUE(shell.window("main")->visible);
    EXPECT_EQ(tasks_started(), 0);
  }

  sign_in(3600);
  logs.clear();
  ASSERT_TRUE(shell.choose_tray_item("start-recording"));
  ASSERT_TRUE(tasks_done(1));
  EXPECT_EQ(logs.messages("vantlecor_desktop_lib::tray"), std::vector<std::string>{"recording state not registered"});

  // Stop is enabled only while recording.
  tray_set_recording(*state, true);
  ASSERT_TRUE(shell.choose_tray_item("stop-recording"));
  ASSERT_TRUE(tasks_done(2));
  EXPECT_EQ(logs.count("recording state not registered"), 2);
}

// A recorder whose save fails.
struct FailingRecorder final : RecordingState {
  base::Status start(AppHandle app) override {
    tray_set_recording(*app.state, true);
    return {};
  }
  base::Result<SavedMeeting> stop_and_save(AppHandle) override { return base::fail("disk full"); }
};

TEST_F(Tray, AFailedSaveIsLoggedAndTheMenuReturnsToIdle) {
  register_auth();
  sign_in(3600);
  state->manage<RecordingState>(std::make_shared<FailingRecorder>());
  ASSERT_TRUE(shell.choose_tray_item("start-recording"));
  ASSERT_TRUE(tasks_done(1));
  EXPECT_TRUE(item("stop-recording").enabled);
  ASSERT_TRUE(shell.choose_tray_item("stop-recording"));
  ASSERT_TRUE(tasks_done(2));
  auto failed = logs.find("tray: stop recording failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->fields.at("error"), "disk full");
  EXPECT_TRUE(item("start-recording").enabled);
  EXPECT_FALSE(item("stop-recording").enabled);
  EXPECT_EQ(model().tooltip, "Vantlecor Desktop");
}

TEST_F(Tray, TheSidekickItemReportsThatTheSidekickIsNotThereYet) {
  ASSERT_TRUE(shell.choose_tray_item("tray-sidekick"));
  ASSERT_TRUE(tasks_done(1));
  auto failed = logs.find("sidekick_invoke failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->fields.at("error"), "Sidekick is not available yet");
}

TEST_F(Tray, ALeftClickFocusesTheMainWindowAndARightClickDoesNothingMore) {
  ASSERT_TRUE(shell.create_window({.label = "other", .url = "/index.html", .visible = true, .focus = true}));
  ASSERT_TRUE(shell.focus("other"));
  ASSERT_TRUE(shell.click_tray(platform::MouseButton::Right));
  EXPECT_FALSE(shell.window("main")->visible);
  EXPECT_TRUE(shell.window("other")->focused);

  ASSERT_TRUE(shell.click_tray(platform::MouseButton::Left));
  EXPECT_TRUE(shell.window("main")->visible);
  EXPECT_TRUE(shell.window("main")->focused);
  EXPECT_TRUE(pushed().empty());  // a click focuses; it sends no route
}

TEST_F(Tray, WithoutAMainWindowTheTraySaysSo) {
  ASSERT_TRUE(shell.close("main"));
  ASSERT_TRUE(shell.click_tray(platform::MouseButton::Left));
  ASSERT_TRUE(shell.choose_tray_item("nav-today"));
  EXPECT_EQ(
      logs.messages("vantlecor_desktop_lib::tray"),
      (std::vector<std::string>{"main window not found — cannot focus", "main window not found — cannot navigate"}));
  EXPECT_TRUE(pushed().empty());
}

TEST(TrayLabels, TheClassifiersTellChordsFromSideModifiers) {
  using enum ModifierClass;
  struct Case {
    std::string_view shortcut;
    std::optional<std::pair<ModifierClass, ModifierClass>> chord;
    std::optional<std::uint8_t> side_key;
  };
  const Case cases[] = {
      {"Ctrl+Alt", std::pair(Ctrl, Alt), std::nullopt},
      {"Win+Shift", std::pair(Win, Shift), std::nullopt},
      {"Option+Super", std::pair(Alt, Win), std::nullopt},
      {"Ctrl + Alt", std::pair(Ctrl, Alt), std::nullopt},
      {" RightCtrl +LeftWin ", std::pair(Ctrl, Win), std::nullopt},
      {"Ctrl+Control", std::nullopt, std::nullopt},
      {"LeftAlt+Option", std::nullopt, std::nullopt},
      {"LeftCtrl+RightCtrl", std::nullopt, std::nullopt},
      {"ctrl+alt", std::nullopt, std::nullopt},
      {"Ctrl+Alt+D", std::nullopt, std::nullopt},
      {"Ctrl+Alt+Shift", std::nullopt, std::nullopt},
      {"Ctrl++Alt", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"Ctrl", std::nullopt, std::nullopt},
      {"LeftShift", std::nullopt, 0xA0},
      {"RightShift", std::nullopt, 0xA1},
      {"LeftCtrl", std::nullopt, 0xA2},
      {"RightCtrl", std::nullopt, 0xA3},
      {"LeftAlt", std::nullopt, 0xA4},
      {"RightAlt", std::nullopt, 0xA5},
      {"LeftWin", std::nullopt, std::nullopt},
      {"RightWin", std::nullopt, std::nullopt},
      {"rightctrl", std::nullopt, std::nullopt},
      {" RightCtrl", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shortcut));
    EXPECT_EQ(format_shortcut_label(c.shortcut), c.chord);
    EXPECT_EQ(normalize_modifier_name(c.shortcut), c.side_key);
  }
}

TEST_F(Tray, LabelsFollowTheConfiguredShortcutsAsStored) {
  struct Case {
    std::string_view dictate;
    std::string_view voice;
  };
  const Case cases[] = {
      {"Ctrl+Alt", "Voice dictation — hold Ctrl+Alt"},
      {"Ctrl + Alt", "Voice dictation — hold Ctrl + Alt"},
      {"RightCtrl", "Voice dictation — double-tap RightCtrl"},
      {"Ctrl+Alt+D", "Voice dictation\tCtrl+Alt+D"},
      {"LeftWin", "Voice dictation\tLeftWin"},
  };
  config::ShortcutsConfig shortcuts;
  shortcuts.recording_toggle = "Ctrl+Shift+Q";
  shortcuts.sidekick_invoke = "Alt+K";
  for (const Case& c : cases) {
    shortcuts.dictate_verbatim = std::string(c.dictate);
    tray_menu_labels(*state, shortcuts);
    EXPECT_EQ(item("voice-assistant-info").label, c.voice);
  }
  EXPECT_EQ(item("start-recording"),
            (platform::TrayMenuItem{"start-recording", "Start Recording (Ctrl+Shift+Q)", true}));
  EXPECT_EQ(item("stop-recording"), (platform::TrayMenuItem{"stop-recording", "Stop Recording (Ctrl+Shift+Q)", false}));
  EXPECT_EQ(item("tray-sidekick").label, "Sidekick\tAlt+K");
  EXPECT_FALSE(item("voice-assistant-info").enabled);

  base::StateStore no_tray;
  tray_menu_labels(no_tray, shortcuts);  // nothing to do, nothing to fail
}

}  // namespace
}  // namespace vantlecor::lib::tray
