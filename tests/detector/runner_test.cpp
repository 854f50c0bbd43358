// The detector runner: the focus pass on a scripted desktop and accessibility tree (own
// windows, the address cache, the recording slot), the emit's order and failures with a
// recording shell, the toast window made again when closed, and the toast-event report against
// a loopback server.
#include "detector/runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "config/cloud_address.h"
#include "config/config.h"
#include "detector/suggest.h"
#include "shell/auxiliary_windows.h"
#include "shell/headless_shell.h"
#include "support/fake_accessibility.h"
#include "support/fake_desktop.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/recording_pages.h"
#include "vault/registry.h"
#include "vault/settings_handle.h"

namespace vantlecor::detector {
namespace {

using std::chrono::seconds;
using test::FakeA11yCall;

constexpr std::uint32_t kOwnPid = 42;

// A shell that records the order of the toast's steps and can refuse each of them.
class StepShell final : public shell::HeadlessShell {
 public:
  StepShell(shell::PageHost& pages, inbound::PendingSuggestionSlot& pending)
      : HeadlessShell(pages), pending_(pending) {}
  base::Status create_window(const platform::WindowOptions& options) override {
    if (refuse_create) return base::fail("no windows today");
    return HeadlessShell::create_window(options);
  }
  base::Status show(std::string_view label) override {
    steps.push_back(std::string("show ") + (pending_suggestion(pending_) ? "after pending" : "before pending"));
    if (refuse_show) return base::fail("cannot show");
    return HeadlessShell::show(label);
  }
  void emit_json_text(std::string_view event, const std::string& payload) override {
    steps.push_back(std::string("emit ") + (pending_suggestion(pending_) ? "after pending" : "before pending"));
    if (refuse_emit) throw std::runtime_error("the pages are gone");
    HeadlessShell::emit_json_text(event, payload);
  }
  bool refuse_create = false, refuse_show = false, refuse_emit = false;
  std::vector<std::string> steps;

 private:
  inbound::PendingSuggestionSlot& pending_;
};

class Runner : public ::testing::Test {
 protected:
  Runner() {
    RunnerOptions options;
    options.shell = &shell;
    options.clock = &clock;
    options.recording = [this] { return recording; };
    options.speech_model_installed = [] { return false; };
    options.spawn = [](std::move_only_function<void()> task) { task(); };
    options.own_process_id = kOwnPid;
    options.cloud_route = [this] { return route; };
    runner = std::make_shared<DetectorRunner>(registry, pending, std::move(options));
    runner->attach_desktop(desktop, tree);
  }
  // A top-level window of its own process, in front.
  platform::WindowId front(const std::string& app, const std::string& title, std::uint32_t pid) {
    desktop->add_process(pid, app);
    const auto w = desktop->add_window({.title = title, .pid = pid});
    desktop->focus(w);
    return w;
  }
  std::vector<std::string> shown() {
    std::vector<std::string> keys;
    for (const auto& [label, event, payload] : pages.pushed) {
      if (event == inbound::kSuggestionShowEvent && label == "main")
        keys.push_back(nlohmann::json::parse(payload)["instanceKey"]);
    }
    return keys;
  }

  test::LogCapture logs;
  base::ManualClock clock;
  test::RecordingPages pages;
  std::shared_ptr<inbound::PendingSuggestionSlot> pending = std::make_shared<inbound::PendingSuggestionSlot>();
  StepShell shell{pages, *pending};
  std::shared_ptr<DetectorRegistry> registry =
      std::make_shared<DetectorRegistry>(RegistryOptions{.clock = &clock, .has_discrete_gpu = [] { return false; }});
  std::shared_ptr<test::FakeDesktop> desktop = std::make_shared<test::FakeDesktop>();
  std::shared_ptr<test::FakeAccessibilityTree> tree = std::make_shared<test::FakeAccessibilityTree>(&clock);
  std::optional<bool> recording = false;
  std::optional<CloudRoute> route;
  std::shared_ptr<DetectorRunner> runner;
};

TEST_F(Runner, AMeetingWindowIsShownOwnWindowsEndThePassAndSoDoesNoDisplay) {
  ASSERT_TRUE(shell.create_window({.label = "main", .url = "/index.html", .title = "Main"}));
  front("Vantlecor-Desktop", "Zoom Meeting", 7);
  runner->run_focus_pass();
  front("zoom", "Zoom Meeting", kOwnPid);  // this program's own process, whatever its name
  runner->run_focus_pass();
  EXPECT_TRUE(shown().empty());
  front("zoom", "Zoom Meeting", 8);
  runner->run_focus_pass();
  EXPECT_EQ(shown(), std::vector<std::string>{"zoom:Zoom Meeting"});
  EXPECT_EQ(pending_suggestion(*pending)->instance_key, "zoom:Zoom Meeting");
  runner->run_focus_pass();  // the same meeting within 1800 s
  EXPECT_EQ(shown().size(), 1u);

  auto bare = std::make_shared<DetectorRunner>(registry, pending, RunnerOptions{.shell = &shell, .clock = &clock});
  front("zoom", "Zoom Webinar", 8);
  bare->run_focus_pass();  // no desktop attached: no display
  EXPECT_EQ(shown().size(), 1u);
}

TEST_F(Runner, TheRecordingSlotBusyReadsAsNoRecording) {
  front("zoom", "Zoom Meeting", 8);
  recording = true;
  runner->run_focus_pass();
  EXPECT_FALSE(pending_suggestion(*pending));
  recording = std::nullopt;  // busy: not known to record
  runner->run_focus_pass();
  EXPECT_EQ(pending_suggestion(*pending)->instance_key, "zoom:Zoom Meeting");
}

TEST_F(Runner, ABrowsersAddressIsReusedFor30SecondsAndAMissIsCachedToo) {
  const auto meet = front("chrome.exe", "New tab", 9);
  test::FakeElementSetup bar = test::fake_element(platform::ControlType::Edit);
  bar.properties[platform::Property::Value] = std::string("https://meet.google.com/abc-defg-hij");
  tree->add_element(tree->add_root(meet, test::fake_element(platform::ControlType::Pane)), bar);
  const auto reads = [&] { return tree->calls(FakeA11yCall::ElementFromWindow); };

  runner->run_focus_pass();
  EXPECT_EQ(reads(), 1);
  EXPECT_EQ(pending_suggestion(*pending)->instance_key, "meet:abc-defg-hij");
  clock.advance(seconds(29));
  runner->run_focus_pass();
  EXPECT_EQ(reads(), 1);
  clock.advance(seconds(1));
  runner->run_focus_pass();
  EXPECT_EQ(reads(), 2);

  // A browser whose address cannot be read: the miss is kept for 30 s as well.
  front("firefox-esr", "Search", 10);
  runner->run_focus_pass();
  runner->run_focus_pass();
  EXPECT_EQ(reads(), 3);
  clock.advance(seconds(30));
  runner->run_focus_pass();
  EXPECT_EQ(reads(), 4);
  // A non-browser reads no address.
  front("zoom", "Zoom Meeting", 8);
  runner->run_focus_pass();
  EXPECT_EQ(reads(), 4);
}

TEST_F(Runner, EmitGoesWindowThenPendingCopyThenEvent) {
  shell::create_auxiliary_windows(shell, {});
  ASSERT_TRUE(shell.set_position("suggestion-toast", 10, 20));
  ASSERT_TRUE(shell.set_always_on_top("suggestion-toast", false));
  runner->detector_emit_suggestion(meeting_suggestion_build("Zoom", "Daily", "zoom:Daily", false));
  EXPECT_EQ(shell.steps, (std::vector<std::string>{"show before pending", "emit after pending"}));
  const auto toast = shell.window("suggestion-toast");
  EXPECT_TRUE(toast->visible);
  EXPECT_TRUE(toast->always_on_top);
  EXPECT_EQ(toast->x, 10);  // the pre-created window is not moved
  EXPECT_EQ(toast->width, 400);
  EXPECT_EQ(toast->height, 128);
  const auto line = logs.find("emitting suggestion");
  EXPECT_EQ(line->target, kRunnerTarget);
  EXPECT_EQ(line->fields.at("instance"), "zoom:Daily");
  EXPECT_EQ(pages.pushed.size(), shell::auxiliary_windows().size());  // one event to every window
}

TEST_F(Runner, EachRefusalIsOneWarnLineAndTheRestGoesOn) {
  const Suggestion s = meeting_suggestion_build("Zoom", "Daily", "zoom:Daily", false);
  struct Case {
    bool create, show, emit;
    const char* warning;
  };
  for (const Case& c : {Case{true, false, false, "failed to create toast window"},
                        Case{false, true, false, "failed to show toast window"},
                        Case{false, false, true, "failed to emit suggestion event"}}) {
    test::LogCapture lines;
    *pending->slot.lock() = std::nullopt;
    (void)shell.close("suggestion-toast");
    shell.refuse_create = c.create;
    shell.refuse_show = c.show;
    shell.refuse_emit = c.emit;
    runner->detector_emit_suggestion(s);
    const auto warn = lines.find(c.warning);
    ASSERT_TRUE(warn) << c.warning;
    EXPECT_EQ(warn->level, log::Level::Warn);
    EXPECT_EQ(warn->target, kRunnerTarget);
    EXPECT_EQ(lines.count("failed to create toast window") + lines.count("failed to show toast window") +
                  lines.count("failed to emit suggestion event"),
              1);
    EXPECT_EQ(pending_suggestion(*pending)->instance_key, "zoom:Daily") << c.warning;
    EXPECT_EQ(shell.steps.back().substr(0, 4), "emit");
  }
}

TEST_F(Runner, AClosedToastWindowIsMadeAgainAtTheTopRight) {
  struct Case {
    std::vector<platform::Monitor> monitors;
    platform::Point at;
  };
  const Case cases[] = {
      {{platform::Monitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true}}, {1504, 16}},
      {{platform::Monitor{{0, 0, 3840, 2160}, {0, 0, 3840, 2100}, 2.0, true}}, {3008, 32}},
      {{}, {1500, 16}},
  };
  for (const Case& c : cases) {
    shell.set_monitors(c.monitors);
    (void)shell.close("suggestion-toast");
    runner->detector_emit_suggestion(meeting_suggestion_build("Zoom", "", "zoom:", false));
    const auto toast = shell.window("suggestion-toast");
    ASSERT_TRUE(toast);
    EXPECT_EQ((platform::Point{toast->x, toast->y}), c.at);
    EXPECT_EQ(toast->options.title, "Vantlecor suggestion");
    EXPECT_EQ(toast->options.url, "/index.html");
    EXPECT_TRUE(toast->visible);
  }
}

TEST_F(Runner, ThePendingSuggestionIsACopyThatStaysUntilReplaced) {
  EXPECT_FALSE(pending_suggestion(*pending));
  runner->detector_emit_suggestion(meeting_suggestion_build("Zoom", "A", "zoom:A", false));
  runner->detector_emit_suggestion(meeting_suggestion_build("Zoom", "B", "zoom:B", false));
  EXPECT_EQ(pending_suggestion(*pending)->instance_key, "zoom:B");
  EXPECT_EQ(pending_suggestion(*pending)->instance_key, "zoom:B");
  // The wellness nudge goes the same road.
  runner->raise_break_reminder(Suggestion{"wellness", "wellness:code", "Time for a Break?", "", {}, "Thanks!", 30});
  EXPECT_EQ(pending_suggestion(*pending)->title, "Time for a Break?");
}

TEST_F(Runner, TheToastEventReport) {
  test::LoopbackServer server;
  server.handle("POST", "/api/sidekick/toast-events",
                [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  const base::SystemTime at = clock.now();
  send_toast_event({server.url("///"), "tok"}, "deja_vu", "ShownAndDismissed", 0.82, at);
  send_toast_event({server.url(""), "tok"}, "deja_vu", "SuppressedDnd", std::numeric_limits<double>::quiet_NaN(), at);
  ASSERT_TRUE(server.wait_for_requests(2));
  const auto requests = server.requests();
  EXPECT_EQ(requests[0].path, "/api/sidekick/toast-events");
  EXPECT_EQ(requests[0].target, "/api/sidekick/toast-events");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body, R"({"detectorId":"deja_vu","outcome":"ShownAndDismissed","confidenceScore":0.82,)"
                              R"("firedAtUtc":"2026-01-01T00:00:00.000000Z"})");
  EXPECT_EQ(requests[1].body, R"({"detectorId":"deja_vu","outcome":"SuppressedDnd","confidenceScore":null,)"
                              R"("firedAtUtc":"2026-01-01T00:00:00.000000Z"})");
  EXPECT_NE(toast_event_body("x", "y", -std::numeric_limits<double>::infinity(), at).find(R"("confidenceScore":null)"),
            std::string::npos);

  // Through the runner: nothing without a route, one request with one.
  runner->report_toast_event("deja_vu", "SuppressedCap", 0.5);
  route = CloudRoute{server.url(""), "tok"};
  runner->report_toast_event("deja_vu", "SuppressedCap", 0.5);
  ASSERT_TRUE(server.wait_for_requests(3));
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_NE(server.requests()[2].body.find("SuppressedCap"), std::string::npos);
}

TEST(ToastReportRoute, NeedsAVaultCloudAIAndAToken) {
  vault::VaultRegistry vaults;
  const auto token = [] { return std::optional<std::string>("tok"); };
  const auto no_token = [] { return std::optional<std::string>(); };
  EXPECT_FALSE(toast_report_route(vaults, token));
  config::Config c;
  c.cloud_inference.enabled = false;
  c.cloud_inference.api_base_url = "https://api.vantlecor.app/";
  auto settings = std::make_shared<vault::SettingsHandle>(c);
  vaults.install(vault::MountedVault{"u", nullptr, settings, nullptr});
  EXPECT_FALSE(toast_report_route(vaults, token));
  settings->write([](config::Config& record) { record.cloud_inference.enabled = true; });
  EXPECT_FALSE(toast_report_route(vaults, no_token));
  const auto route = toast_report_route(vaults, token);
  ASSERT_TRUE(route);
  EXPECT_EQ(route->token, "tok");
  EXPECT_EQ(route->base_url, config::cloud_call_base_url("https://api.vantlecor.app/"));
}

}  // namespace
}  // namespace vantlecor::detector
