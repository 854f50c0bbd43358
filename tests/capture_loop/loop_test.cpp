// The capture loop on a virtual clock with a scripted desktop and capture: the skip rules on
// both sides of their edges, the interval and its floors, timer ticks at long intervals, the
// debounce, the time limits, the breaker in a tick, dedup, the channel's ends, focus sessions
// and shutdown.
#include "capture_loop/loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "base/thread_pool.h"
#include "detector/runner.h"
#include "detector/suggest.h"
#include "shell/auxiliary_windows.h"
#include "shell/headless_shell.h"
#include "support/gate.h"
#include "support/log_capture.h"
#include "support/recording_pages.h"

namespace vantlecor::capture_loop {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The desktop a test scripts. Guarded by mutex_: the loop reads it from its thread and the pool.
class ScriptedDesktop final : public LoopDesktop {
 public:
  bool session_locked() override {
    std::lock_guard lock(mutex_);
    return locked;
  }
  std::optional<std::uint64_t> last_input_age_ms() override {
    std::lock_guard lock(mutex_);
    return idle;
  }
  std::optional<capture::ForegroundPreProbe> probe() override {
    std::lock_guard lock(mutex_);
    return pre_probe;
  }
  base::Result<capture::ForegroundWindowInfo> foreground_info() override {
    std::lock_guard lock(mutex_);
    info_reads.push_back(clock->steady_now());
    if (!window) return base::fail("No foreground window");
    return *window;
  }
  template <class F>
  void set(F&& f) {
    std::lock_guard lock(mutex_);
    f(*this);
  }
  std::vector<base::SteadyTime> reads() {
    std::lock_guard lock(mutex_);
    return info_reads;
  }

  base::Clock* clock = nullptr;
  bool locked = false;
  std::optional<std::uint64_t> idle = 1000;
  std::optional<capture::ForegroundPreProbe> pre_probe = capture::ForegroundPreProbe{"editor", false, false};
  std::optional<capture::ForegroundWindowInfo> window = capture::ForegroundWindowInfo{"editor", "notes.txt", 7};

 private:
  std::mutex mutex_;
  std::vector<base::SteadyTime> info_reads;
};

storage::ContentItem screen_item(std::optional<std::string> title, std::string text) {
  storage::ContentItem i;
  i.source_id = "screen:editor:1";
  i.app_name = "editor";
  i.title = std::move(title);
  i.text_content = std::move(text);
  i.source_metadata = base::Json::parse(R"({"redaction_counts":{"cc":0}})");
  return i;
}

class CaptureLoop : public ::testing::Test {
 protected:
  CaptureLoop() {
    desktop->clock = &clock;
    settings.setup_complete = true;
    settings.capture_enabled = true;
    settings.ocr_enabled = false;
    settings.polling_interval_seconds = 10;
    settings.user_id = "user-a";
  }
  ~CaptureLoop() override {
    ocr_gate.open();  // the OCR worker is joined when the loop ends
    stop();
    capture_gate.open();
    // Captures the loop gave up on still run on the pool and use the members below it.
    pool.shutdown();
  }

  // Scripted capture: what the next captures return (the last one repeats), in order.
  struct CaptureScript {
    std::vector<base::Result<std::vector<storage::ContentItem>>> results;
    bool with_frame = false;
    bool block = false;                       // waits for the gate: the loop's time limit passes first
    bool ocr_pending = false;                 // a capture that defers OCR leaves its item pending
    std::optional<std::string> withheld_app;  // the capture skipped this app's page as private
  };

  void start(bool low_power = false, std::size_t output_capacity = storage_sink::kCaptureChannelCapacity) {
    output = std::make_shared<storage_sink::CaptureChannel>(output_capacity);
    CaptureLoopInputs in;
    in.clock = &clock;
    in.settings = [this]() -> std::optional<LoopSettings> {
      std::lock_guard lock(mutex);
      if (!vault_mounted) return std::nullopt;
      return settings;
    };
    in.desktop = desktop;
    in.capture = [this](screenshots::ScreenCaptureSource& source) -> base::Result<std::vector<storage::ContentItem>> {
      bool block = false;
      base::Result<std::vector<storage::ContentItem>> result = std::vector<storage::ContentItem>{};
      {
        std::lock_guard lock(mutex);
        sources.push_back(source);
        block = script.block;
        if (!script.results.empty()) {
          result = script.results.front();
          if (script.results.size() > 1) script.results.erase(script.results.begin());
        }
        if (script.with_frame) source.last_frame = std::make_shared<capture::WindowFrame>();
        if (script.ocr_pending && source.defer_ocr && result && !result->empty()) {
          source.pending_ocr = screenshots::PendingScreenOcr{{}, result->front()};
          result->clear();
        }
        source.withheld_title_app = script.withheld_app;
      }
      if (block) capture_gate.wait();
      return result;
    };
    in.spawn_blocking = [this](std::move_only_function<void()> work) {
      ++pool_in_flight;
      const bool posted = pool.post([this, work = std::move(work)]() mutable {
        work();
        --pool_in_flight;
      });
      if (!posted) --pool_in_flight;
      return posted;
    };
    in.store_screenshot = [this](vault::ScreenshotStoreRequest r) {
      std::lock_guard lock(mutex);
      screenshots_stored.push_back(std::move(r));
    };
    in.persist_focus = [this](const ClosedFocusSession& s) {
      std::lock_guard lock(mutex);
      persisted.push_back(s);
    };
    in.ingest = [this](const storage::ContentItem& i) {
      std::lock_guard lock(mutex);
      ingested.push_back(i);
    };
    in.detector_runner = detector_runner;
    if (ocr_worker) {
      // OCR that takes as long as the test holds its gate, adding one line.
      in.finish_ocr = [this](screenshots::PendingScreenOcr pending) -> std::optional<storage::ContentItem> {
        ocr_gate.wait();
        pending.item.text_content += "\nread from pixels";
        return std::move(pending.item);
      };
      in.warm_ocr = [this] { ocr_warmed = true; };
    }
    in.on_battery = [this] { return on_battery.load(); };
    in.low_power = low_power;
    in.mark_now = [] { return std::uint64_t{1'000'000}; };
    in.seed = 7;
    in.output = output;
    in.foreground = foreground;
    in.shutdown = shutdown;
    loop = std::jthread([in = std::move(in)](std::stop_token stop) mutable { run_capture_loop(std::move(in), stop); });
    settle();
  }

  void stop() {
    if (loop.joinable()) {
      loop.request_stop();
      loop.join();
    }
  }
  // Waits until the loop sleeps towards a future deadline (work it waits for on the pool
  // without a limit does not count).
  void settle() { ASSERT_TRUE(clock.wait_for_sleepers(1)); }
  // Waits (real time, bounded) for something the loop's pool work brings about.
  static bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(milliseconds(5));
    }
    return done();
  }
  std::size_t ended_ticks() { return trace_lines("tick=end").size(); }
  // Moves time on in steps, letting the loop act at each.
  void run_for(base::Nanos span, base::Nanos step = milliseconds(500)) {
    for (base::Nanos t{}; t < span; t += step) {
      clock.advance(step);
      settle();
    }
  }
  std::vector<std::string> trace_lines(std::string_view prefix = "tick=") {
    std::vector<std::string> out;
    for (const auto& e : logs.events()) {
      if (e.target == kTraceTarget && e.message.starts_with(prefix)) out.push_back(e.message);
    }
    return out;
  }
  std::size_t captures() {
    std::lock_guard lock(mutex);
    return sources.size();
  }
  // Stops the loop through its shutdown channel; the sessions it persisted.
  std::vector<ClosedFocusSession> shut_down() {
    EXPECT_TRUE(shutdown->try_send({}));
    loop.join();
    std::lock_guard lock(mutex);
    return persisted;
  }
  // Brings a window to the front for 20 s: its foreground tick, then the timer ticks. The loop
  // may take the signal only after a step of time (it can be asleep on an earlier deadline
  // when the signal comes), and then waits out its quiet period: time moves on a step at a
  // time until the window is read.
  void show_window(const char* app, const char* title) {
    desktop->set([&](ScriptedDesktop& d) { d.window = capture::ForegroundWindowInfo{app, title, 1}; });
    const std::size_t before = desktop->reads().size();
    ASSERT_TRUE(foreground->try_send({}));
    settle();
    const auto read = [&] { return desktop->reads().size() > before; };
    base::Nanos shown{};
    for (int step = 0; step < 8 && !read(); ++step) {
      run_for(milliseconds(250), milliseconds(250));
      shown += milliseconds(250);
      for (int i = 0; i < 40 && !read(); ++i) std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_TRUE(wait_until(read));
    // The window's capture runs on the pool under a limit on the test's clock: time moves on only
    // once the pool's work is done, so a slow machine never turns it into a timed-out capture.
    for (base::Nanos t = shown; t < seconds(20); t += milliseconds(250)) {
      clock.advance(milliseconds(250));
      settle();
      ASSERT_TRUE(wait_until([&] { return pool_in_flight.load() == 0; }));
      settle();
    }
  }

  test::LogCapture logs;
  base::ManualClock clock;
  std::atomic<int> pool_in_flight{0};  // work the loop posted that has not finished; outlives the pool
  base::ThreadPool pool{16};
  test::Gate capture_gate;
  test::Gate ocr_gate;
  bool ocr_worker = false;  // set before start()
  std::shared_ptr<DetectorRunner> detector_runner;  // set before start()
  std::atomic<bool> ocr_warmed{false};
  std::shared_ptr<ScriptedDesktop> desktop = std::make_shared<ScriptedDesktop>();
  std::shared_ptr<ForegroundChannel> foreground = std::make_shared<ForegroundChannel>(64);
  std::shared_ptr<ShutdownChannel> shutdown = std::make_shared<ShutdownChannel>(1);
  std::shared_ptr<storage_sink::CaptureChannel> output;
  std::atomic<bool> on_battery{false};

  std::mutex mutex;  // guards what follows
  bool vault_mounted = true;
  LoopSettings settings;
  CaptureScript script;
  std::vector<screenshots::ScreenCaptureSource> sources;
  std::vector<vault::ScreenshotStoreRequest> screenshots_stored;
  std::vector<ClosedFocusSession> persisted;
  std::vector<storage::ContentItem> ingested;

  std::jthread loop;
};

TEST(CaptureLoopRules, IntervalClampsAndFloors) {
  struct Case {
    std::uint32_t configured;
    bool low_power, battery;
    int expected;
  };
  const Case cases[] = {{0, false, false, 1},  {500, false, false, 300}, {10, false, false, 10},
                        {10, false, true, 30}, {10, true, false, 30},    {45, true, true, 45}};
  for (const auto& c : cases) {
    EXPECT_EQ(effective_interval(c.configured, c.low_power, c.battery).count(), c.expected) << c.configured;
  }
  EXPECT_TRUE(is_low_power_machine(7999, 8));
  EXPECT_TRUE(is_low_power_machine(16000, 4));
  EXPECT_FALSE(is_low_power_machine(8192, 6));
  EXPECT_EQ(lowercase_stem("  LockApp.EXE "), "lockapp");
  EXPECT_EQ(lowercase_stem("LogonUI.Exe"), "logonui");
}

TEST_F(CaptureLoop, TimerTicksComeEveryIntervalAlsoAtThirtySecondsAndAbove) {
  for (const std::uint32_t interval : {10u, 30u, 45u}) {
    {
      std::lock_guard lock(mutex);
      settings.polling_interval_seconds = interval;
      settings.capture_enabled = false;  // ticks end at once
    }
    logs.clear();
    start();
    run_for(seconds(181), seconds(1));
    stop();
    int timer_ticks = 0;
    for (const auto& e : logs.events()) timer_ticks += e.message == "tick=start" && e.fields.at("trigger") == "timer";
    EXPECT_EQ(timer_ticks, static_cast<int>(181 / interval)) << interval;
  }
}

TEST_F(CaptureLoop, OnBatteryTheIntervalIsAtLeastThirtySeconds) {
  on_battery = true;
  start();
  run_for(seconds(95), seconds(1));
  int timer_ticks = 0;
  for (const auto& e : logs.events()) timer_ticks += e.message == "tick=start";
  EXPECT_EQ(timer_ticks, 3);
}

TEST_F(CaptureLoop, EachSkipRuleOnBothSidesOfItsEdge) {
  struct Case {
    const char* name;
    std::function<void(ScriptedDesktop&, LoopSettings&)> arrange;
    bool low_power;
    std::uint64_t on_demand_age;  // 0: no on-demand capture
    const char* expected;         // the trace line, or "tick=end" for a capture
  };
  const Case cases[] = {
      {"disabled", [](ScriptedDesktop&, LoopSettings& s) { s.capture_enabled = false; }, false, 0,
       "tick=skipped reason=disabled"},
      {"setup incomplete", [](ScriptedDesktop&, LoopSettings& s) { s.setup_complete = false; }, false, 0,
       "tick=skipped reason=disabled"},
      {"locked", [](ScriptedDesktop& d, LoopSettings&) { d.locked = true; }, false, 0,
       "tick=skipped reason=session_locked"},
      {"idle 600000", [](ScriptedDesktop& d, LoopSettings&) { d.idle = 600'000; }, false, 0,
       "tick=skipped reason=long_idle"},
      {"idle 599999", [](ScriptedDesktop& d, LoopSettings&) { d.idle = 599'999; }, false, 0, "tick=end"},
      {"idle unreadable", [](ScriptedDesktop& d, LoopSettings&) { d.idle.reset(); }, false, 0, "tick=end"},
      {"low power 399", [](ScriptedDesktop& d, LoopSettings&) { d.idle = 399; }, true, 0,
       "tick=skipped reason=active_input"},
      {"low power 400", [](ScriptedDesktop& d, LoopSettings&) { d.idle = 400; }, true, 0, "tick=end"},
      {"low power unreadable", [](ScriptedDesktop& d, LoopSettings&) { d.idle.reset(); }, true, 0,
       "tick=skipped reason=active_input"},
      {"own window",
       [](ScriptedDesktop& d, LoopSettings&) { d.pre_probe = capture::ForegroundPreProbe{"Vantlecor Desktop.exe"}; },
       false, 0, "tick=skipped reason=own_process_preuia"},
      {"lock app", [](ScriptedDesktop& d, LoopSettings&) { d.pre_probe = capture::ForegroundPreProbe{"LockApp.exe"}; },
       false, 0, "tick=skipped reason=lock_surface"},
      {"logon", [](ScriptedDesktop& d, LoopSettings&) { d.pre_probe = capture::ForegroundPreProbe{"LogonUI.exe"}; },
       false, 0, "tick=skipped reason=lock_surface"},
      {"shell surface",
       [](ScriptedDesktop& d, LoopSettings&) {
         d.pre_probe = capture::ForegroundPreProbe{"panel", false, true};
       },
       false, 0, "tick=skipped reason=transient_shell"},
      {"on demand 9999 ms", [](ScriptedDesktop&, LoopSettings&) {}, false, 9'999,
       "tick=skipped reason=on_demand_capture"},
      {"on demand 10000 ms", [](ScriptedDesktop&, LoopSettings&) {}, false, 10'000, "tick=end"},
      {"no probe", [](ScriptedDesktop& d, LoopSettings&) { d.pre_probe.reset(); }, false, 0, "tick=end"},
  };
  for (const auto& c : cases) {
    desktop = std::make_shared<ScriptedDesktop>();
    desktop->clock = &clock;
    LoopSettings s;
    s.setup_complete = s.capture_enabled = true;
    s.polling_interval_seconds = 10;
    c.arrange(*desktop, s);
    {
      std::lock_guard lock(mutex);
      settings = s;
      sources.clear();
    }
    ON_DEMAND_CAPTURE_SINCE_MS = c.on_demand_age == 0 ? 0 : 1'000'000 - c.on_demand_age;
    logs.clear();
    start(c.low_power);
    run_for(seconds(c.low_power ? 30 : 10));  // the low-power floor
    EXPECT_TRUE(wait_until([&] { return trace_lines().size() >= 2; })) << c.name;
    stop();
    const auto lines = trace_lines();
    ASSERT_EQ(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[0], "tick=start") << c.name;
    EXPECT_EQ(lines[1], c.expected) << c.name;
    EXPECT_EQ(captures(), std::string_view(c.expected) == "tick=end" ? 1u : 0u) << c.name;
    const auto skipped = logs.find(lines[1]);
    EXPECT_EQ(skipped->fields.at("trigger"), "timer") << c.name;
    if (lines[1] == "tick=skipped reason=disabled") {
      EXPECT_EQ(skipped->fields.at("setup_complete"), s.setup_complete ? "true" : "false");
      EXPECT_EQ(skipped->fields.at("capture_enabled"), s.capture_enabled ? "true" : "false");
    }
    if (lines[1] == "tick=skipped reason=transient_shell") {
      EXPECT_EQ(skipped->fields.at("app"), "panel");
    }
    if (lines[1] == "tick=skipped reason=on_demand_capture") {
      EXPECT_EQ(skipped->fields.at("app"), "editor");
    }
  }
  ON_DEMAND_CAPTURE_SINCE_MS = 0;
}

TEST_F(CaptureLoop, TheTimeLimitFollowsOcrAndTheChromiumChild) {
  struct Case {
    bool ocr, chromium;
    int limit_ms;
  };
  for (const Case c :
       {Case{false, false, 2000}, Case{true, false, 3000}, Case{false, true, 4000}, Case{true, true, 5000}}) {
    {
      std::lock_guard lock(mutex);
      settings.ocr_enabled = c.ocr;
      script.block = true;
      sources.clear();
    }
    desktop->set([&](ScriptedDesktop& d) { d.pre_probe = capture::ForegroundPreProbe{"app", c.chromium, false}; });
    logs.clear();
    start();
    run_for(seconds(10));  // the tick starts and waits for the capture
    ASSERT_TRUE(wait_until([&] { return captures() == 1; }));
    EXPECT_NE(LOOP_CAPTURE_SINCE_MS.load(), 0u);
    run_for(milliseconds(c.limit_ms - 1), milliseconds(c.limit_ms - 1));
    EXPECT_EQ(logs.count("capture timed out, skipping"), 0);
    run_for(milliseconds(1), milliseconds(1));
    const auto warn = logs.find("capture timed out, skipping");
    ASSERT_TRUE(warn) << c.limit_ms;
    EXPECT_EQ(warn->fields.at("timeout_ms"), std::to_string(c.limit_ms));
    EXPECT_EQ(warn->fields.at("depth"), "Full");
    EXPECT_EQ(warn->fields.at("app"), "app");
    EXPECT_EQ(LOOP_CAPTURE_SINCE_MS.load(), 0u);
    EXPECT_EQ(ended_ticks(), 0u);
    stop();
  }
}

TEST_F(CaptureLoop, BurstsAreDebouncedToOneForegroundTick) {
  {
    std::lock_guard lock(mutex);
    settings.capture_enabled = false;
  }
  start();
  const base::SteadyTime first = clock.steady_now();
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(foreground->try_send({}));
    settle();
    if (i < 9) run_for(milliseconds(100), milliseconds(100));
  }
  run_for(milliseconds(300), milliseconds(50));
  ASSERT_TRUE(wait_until([&] { return desktop->reads().size() == 1; }));
  EXPECT_EQ(desktop->reads()[0] - first, milliseconds(900 + 250));

  // A stream that never pauses ticks about 2 s after its first signal.
  run_for(seconds(3), seconds(1));
  const base::SteadyTime stream = clock.steady_now();
  for (int i = 0; i < 30; ++i) {
    (void)foreground->try_send({});
    settle();
    run_for(milliseconds(100), milliseconds(100));
  }
  ASSERT_TRUE(wait_until([&] { return desktop->reads().size() == 2; }));
  EXPECT_EQ(desktop->reads()[1] - stream, seconds(2));
  int foreground_ticks = 0;
  for (const auto& e : logs.events()) {
    foreground_ticks += e.message == "tick=start" && e.fields.at("trigger") == "foreground_change";
  }
  EXPECT_EQ(foreground_ticks, 2);
}

TEST_F(CaptureLoop, ForegroundTicksTrackFocusWhileCaptureIsOffWithoutTitles) {
  // With capture off the session still counts time in each application, but keeps no title:
  // the user asked for nothing on screen to be recorded.
  {
    std::lock_guard lock(mutex);
    settings.capture_enabled = false;
    settings.excluded_apps = {"diary"};
  }
  start();
  struct Window {
    const char* app;
    const char* title;
  };
  const Window windows[] = {
      {"firefox", "Bank — Private Browsing"},
      {"diary", "My diary"},
      {"CopyQ", "Clipboard"},  // always excluded
      {"code", "main.cpp"},
      {"firefox", "News"},
  };
  for (const auto& w : windows) show_window(w.app, w.title);
  EXPECT_EQ(logs.count("tick=skipped reason=disabled"), 5 + 10);  // five foreground ticks, ten timer ticks
  const auto sessions = shut_down();
  ASSERT_EQ(sessions.size(), 5u);
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    EXPECT_EQ(sessions[i].app_name, windows[i].app);
    EXPECT_EQ(sessions[i].window_title, "") << windows[i].title;
    EXPECT_GE(sessions[i].active_seconds, 19u);
  }
}

TEST_F(CaptureLoop, PrivateWindowsAndExcludedSitesLeaveNoTitleInFocusSessions) {
  desktop->set([](ScriptedDesktop& d) { d.pre_probe.reset(); });  // no per-application rules
  {
    std::lock_guard lock(mutex);
    settings.excluded_apps = {"diary"};
  }
  start();
  struct Window {
    const char* app;
    const char* title;
    bool excluded_site;  // the capture skips the page as an excluded site
    const char* stored;
  };
  const Window windows[] = {
      {"firefox", "Bank — Private Browsing", false, ""},
      {"diary", "My diary", false, ""},
      {"chromium", "Statement 2026 - mybank.example", true, ""},
      {"code", "main.cpp", false, "main.cpp"},
      {"firefox", "News", false, "News"},
  };
  for (const auto& w : windows) {
    {
      std::lock_guard lock(mutex);
      script.withheld_app = w.excluded_site ? std::optional<std::string>(w.app) : std::nullopt;
    }
    show_window(w.app, w.title);
  }
  const auto sessions = shut_down();
  ASSERT_EQ(sessions.size(), 5u);
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    EXPECT_EQ(sessions[i].app_name, windows[i].app);
    EXPECT_EQ(sessions[i].window_title, windows[i].stored) << windows[i].title;
  }
}

TEST_F(CaptureLoop, KeptCapturesGoOnceWithTheirVaultTagAndDuplicatesStop) {
  desktop->set([](ScriptedDesktop& d) { d.pre_probe.reset(); });  // no per-application rules
  {
    std::lock_guard lock(mutex);
    settings.screenshots_enabled = true;
    script.results = {
        std::vector{screen_item("Doc", "seen at 10:41")}, std::vector{screen_item("Doc", "seen at 10:42")},
        std::vector{screen_item("Doc", "seen at 10:43")}, std::vector{screen_item(std::nullopt, "x")},
        std::vector{screen_item(std::nullopt, "x")},      std::vector{screen_item("Empty", " \n ")}};
  }
  start();
  run_for(seconds(10));  // first: sent, no frame
  ASSERT_TRUE(wait_until([&] { return ended_ticks() == 1; }));
  {
    std::lock_guard lock(mutex);
    script.with_frame = true;
  }
  for (std::size_t tick = 2; tick <= 6; ++tick) {
    run_for(seconds(10));
    ASSERT_TRUE(wait_until([&] { return ended_ticks() == tick; }));
  }
  // The second passes once for its screenshot, the third is a duplicate, the title-less ones
  // always pass, the empty one is only seen by the pipeline.
  std::vector<storage_sink::CapturedItem> sent;
  while (auto i = output->try_recv()) sent.push_back(std::move(*i));
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].item.text_content, "seen at 10:41");
  EXPECT_EQ(sent[1].item.text_content, "seen at 10:42");
  EXPECT_FALSE(sent[2].item.title);
  EXPECT_FALSE(sent[3].item.title);
  for (const auto& s : sent) EXPECT_EQ(s.user_id, "user-a");
  std::lock_guard lock(mutex);
  ASSERT_EQ(screenshots_stored.size(), 4u);
  EXPECT_EQ(screenshots_stored[0].window_title, "Doc");
  EXPECT_TRUE(screenshots_stored[0].frame);
  EXPECT_EQ(ingested.size(), 5u);
  EXPECT_TRUE(sources[0].screenshots_enabled);
}

// A capture may return other items beside the screen's (an editor's open document): they go
// on to the sink, but the inbound pipeline reads the screen only.
TEST_F(CaptureLoop, OnlyScreenCapturesReachTheInboundPipeline) {
  desktop->set([](ScriptedDesktop& d) { d.pre_probe.reset(); });
  storage::ContentItem document = screen_item("report.odt", "Quarterly figures");
  document.source_type = storage::SourceType::Document;
  document.source_id = "doc:/home/user/report.odt";
  {
    std::lock_guard lock(mutex);
    script.results = {std::vector{screen_item("Doc", "seen at 10:41"), document}};
  }
  start();
  run_for(seconds(10));
  ASSERT_TRUE(wait_until([&] { return ended_ticks() == 1; }));
  std::vector<storage::SourceType> sent;
  while (auto i = output->try_recv()) sent.push_back(i->item.source_type);
  EXPECT_EQ(sent, (std::vector{storage::SourceType::ScreenCapture, storage::SourceType::Document}));
  std::lock_guard lock(mutex);
  ASSERT_EQ(ingested.size(), 1u);
  EXPECT_EQ(ingested[0].source_type, storage::SourceType::ScreenCapture);
}

TEST_F(CaptureLoop, AFullChannelDropsAndAClosedOneStopsTheLoop) {
  desktop->set([](ScriptedDesktop& d) { d.pre_probe.reset(); });
  {
    std::lock_guard lock(mutex);
    script.results = {std::vector{screen_item(std::nullopt, "a")}};
  }
  start(false, 1);
  run_for(seconds(10));
  ASSERT_TRUE(wait_until([&] { return ended_ticks() == 1; }));
  run_for(seconds(10));
  ASSERT_TRUE(wait_until([&] { return ended_ticks() == 2; }));
  EXPECT_EQ(output->size(), 1u);
  const auto full = logs.find("capture loop output channel full, dropping item");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->level, log::Level::Warn);
  EXPECT_EQ(full->fields.at("app_name"), "editor");
  output->close();
  clock.advance(seconds(10));
  loop.join();  // ended by itself
  EXPECT_EQ(logs.count("output channel closed, stopping capture loop"), 1);
  EXPECT_EQ(ended_ticks(), 2u);
}

TEST_F(CaptureLoop, SlowAppsAreReadAtSkeletonDepthThenNoMore) {
  {
    std::lock_guard lock(mutex);
    script.block = true;
  }
  desktop->set([](ScriptedDesktop& d) { d.pre_probe = capture::ForegroundPreProbe{"qtapp", false, false}; });
  start();
  auto time_out_capture = [&](std::size_t nth) {
    ASSERT_TRUE(wait_until([&] { return captures() == nth; }));
    run_for(seconds(2), seconds(2));
    ASSERT_EQ(logs.count("capture timed out, skipping"), static_cast<int>(nth));
  };
  run_for(seconds(10));
  time_out_capture(1);  // a full-depth timeout: 10 minutes at skeleton depth
  run_for(seconds(8));  // 10 s after the attempt: the cool-down skips
  ASSERT_TRUE(wait_until([&] { return logs.count("tick=skipped reason=per_app_cooldown") == 1; }));
  EXPECT_EQ(logs.find("tick=skipped reason=per_app_cooldown")->fields.at("app"), "qtapp");
  run_for(seconds(10));
  time_out_capture(2);  // a skeleton timeout, forgiven once
  const auto degraded = logs.find("tick=degraded reason=circuit_breaker depth=skeleton");
  ASSERT_TRUE(degraded);
  EXPECT_EQ(degraded->fields.at("app"), "qtapp");
  EXPECT_EQ(degraded->fields.at("cooldown_remaining_secs"), "592");  // first logged at 20 s, on the cool-down tick
  run_for(seconds(18));
  time_out_capture(3);  // the second: never read again
  run_for(seconds(20));
  ASSERT_TRUE(wait_until([&] { return logs.count("tick=skipped reason=skeleton_hopeless") == 2; }));
  std::lock_guard lock(mutex);
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_FALSE(sources[0].skeleton_only);
  EXPECT_TRUE(sources[1].skeleton_only);
  EXPECT_TRUE(sources[2].skeleton_only);
}

// OCR runs on the loop's own worker, off the capture's clock: however long it takes, the
// capture counts only its accessibility read, the breaker stays quiet, ticks go on, and the
// item is handed on with OCR's lines once they are there.
TEST_F(CaptureLoop, SlowOcrFinishesOffTheCapturesClockAndItsItemFollows) {
  {
    std::lock_guard lock(mutex);
    settings.ocr_enabled = true;
    script.ocr_pending = true;
    script.results = {std::vector{screen_item("Harbour log", "Harbour inspection schedule")}};
  }
  ocr_worker = true;
  start();
  ASSERT_TRUE(wait_until([&] { return ocr_warmed.load(); }));  // readied before any capture
  run_for(seconds(10));
  ASSERT_TRUE(wait_until([&] { return ended_ticks() == 1; }));
  run_for(seconds(20));  // OCR still busy: later ticks run (the second capture waits), nothing is sent
  ASSERT_TRUE(wait_until([&] { return ended_ticks() == 2 && captures() == 2; }));
  EXPECT_FALSE(output->try_recv());
  EXPECT_EQ(logs.count("capture timed out, skipping"), 0);
  EXPECT_EQ(logs.count("circuit breaker tripped — suppressing captures for this app for 10 minutes"), 0);
  EXPECT_EQ(logs.count("tick=degraded reason=circuit_breaker depth=skeleton"), 0);
  ocr_gate.open();
  std::optional<storage_sink::CapturedItem> sent;
  ASSERT_TRUE(wait_until([&] {
    sent = output->try_recv();
    return sent.has_value();
  }));
  EXPECT_EQ(sent->item.text_content, "Harbour inspection schedule\nread from pixels");
  std::lock_guard lock(mutex);
  EXPECT_TRUE(sources[0].defer_ocr);
  EXPECT_EQ(ingested.size(), 1u);  // the second capture's merged text is a duplicate
}

// The wellness nudge through the real detector runner: three hours in one application bring
// the toast window up with "Time for a Break?".
TEST_F(CaptureLoop, ThreeHoursInOneApplicationShowTheBreakReminderInTheToast) {
  test::RecordingPages pages;
  shell::HeadlessShell shell(pages);
  shell::create_auxiliary_windows(shell, {});
  auto pending = std::make_shared<inbound::PendingSuggestionSlot>();
  auto registry = std::make_shared<detector::DetectorRegistry>(
      detector::RegistryOptions{.clock = &clock, .has_discrete_gpu = [] { return false; }});
  detector_runner = std::make_shared<detector::DetectorRunner>(
      registry, pending, detector::RunnerOptions{.shell = &shell, .clock = &clock});
  settings.polling_interval_seconds = 300;
  start();
  show_window("Code.exe", "main.cpp");
  run_for(std::chrono::hours(3), seconds(15));
  const auto nudge = detector::pending_suggestion(*pending);
  ASSERT_TRUE(nudge);
  EXPECT_EQ(nudge->title, "Time for a Break?");
  EXPECT_EQ(nudge->subtitle, "You've been in Code for 3h 0m straight.");
  EXPECT_TRUE(shell.window("suggestion-toast")->visible);
  std::size_t events = 0;
  for (const auto& [label, event, payload] : pages.pushed) {
    events += event == inbound::kSuggestionShowEvent && payload.find("Time for a Break?") != std::string::npos;
  }
  EXPECT_EQ(events, shell::auxiliary_windows().size());
  EXPECT_TRUE(logs.find("wellness nudge emitted"));
  stop();
}

TEST_F(CaptureLoop, ShutdownClosesAndPersistsTheOpenSession) {
  start();
  ASSERT_TRUE(foreground->try_send({}));
  settle();
  run_for(milliseconds(250), milliseconds(250));
  ASSERT_TRUE(wait_until([&] { return desktop->reads().size() == 1; }));
  run_for(seconds(60), seconds(5));
  ASSERT_TRUE(shutdown->try_send({}));
  loop.join();
  EXPECT_EQ(logs.count("capture loop received shutdown signal"), 1);
  std::lock_guard lock(mutex);
  ASSERT_EQ(persisted.size(), 1u);
  EXPECT_EQ(persisted[0].app_name, "editor");
  EXPECT_EQ(persisted[0].window_title, "notes.txt");
  EXPECT_GE(persisted[0].active_seconds, 59u);
}

TEST_F(CaptureLoop, WithoutAVaultItWaitsAndReadsNoSignals) {
  {
    std::lock_guard lock(mutex);
    vault_mounted = false;
  }
  start();
  for (int i = 0; i < 70; ++i) (void)foreground->try_send({});
  run_for(seconds(35), seconds(5));
  EXPECT_EQ(foreground->size(), 64u);  // bounded, and left unread
  EXPECT_TRUE(trace_lines().empty());
  ASSERT_TRUE(shutdown->try_send({}));
  loop.join();
  EXPECT_EQ(logs.count("capture loop received shutdown signal (no vault mounted)"), 1);
}

}  // namespace
}  // namespace vantlecor::capture_loop
