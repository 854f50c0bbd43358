// A window title holding a secret, through the capture path as the loop wires it: the
// foreground read, the capture pipeline, the stored content item with its keyword indexes,
// the inbound pipeline's audit row and log lines, the stored screen frame and the focus
// session. No table, no frames.db row and no log line keeps the secret.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "base/text.h"
#include "capture/foreground.h"
#include "capture_loop/focus.h"
#include "inbound/pipeline.h"
#include "screenshots/db.h"
#include "screenshots/screen_capture.h"
#include "screenshots/store.h"
#include "storage/activity_records.h"
#include "storage/content_items.h"
#include "storage/content_test_support.h"
#include "support/fake_accessibility.h"
#include "support/fake_desktop.h"
#include "support/log_capture.h"

namespace vantlecor::capture_loop {
namespace {

// Every capture fires the one detector, so each leaves an audit row.
struct TitleFiringPrefilter final : inbound::DetectorPrefilter {
  std::vector<inbound::DetectorHit> prefilter_match(const inbound::DetectorContext&, std::string_view) override {
    return {{"actionable_item", "k", "To-do"}};
  }
};

class TitleRedaction : public storage::test::VaultTest {
 protected:
  // Every text of every plain table of the vault.
  std::vector<std::string> every_text() {
    std::vector<std::string> out;
    for (const auto& table : texts("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                   "AND sql NOT LIKE 'CREATE VIRTUAL%'")) {
      auto conn = storage_->writer.lock();
      auto stmt = storage::Statement::prepare(*conn, "SELECT * FROM \"" + table + "\"");
      EXPECT_TRUE(stmt) << table;
      if (!stmt) continue;
      while (stmt->step().value_or(false)) {
        for (int c = 0; c < stmt->column_count(); ++c) {
          if (!stmt->column_is_null(c)) out.push_back(stmt->column_text(c));
        }
      }
    }
    return out;
  }
};

TEST_F(TitleRedaction, ASecretInATitleIsKeptNowhere) {
  constexpr const char* kJwt =
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";
  struct Case {
    std::string title;
    std::string secret;
  };
  const Case cases[] = {
      {"export AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE — bash", "IOSFODNN7EXAMPLE"},
      {"gh auth login ghp_0123456789abcdefghijABCDEFGHIJ012345 — zsh", "0123456789abcdefghijABCDEFGHIJ"},
      {"curl -H Authorization: Bearer abcdefghijklmnopqrstuvwxyz0123 — term", "klmnopqrstuvwxyz0123"},
      {std::string("jwt ") + kJwt + " - decoder", "dozjgNryP4J3jVmNHl0w5N"},
      {"psql postgres://admin:Hunter2Secret@db.internal/app", "Hunter2Secret"},
      {"mysql password: correct horse battery", "horse battery"},
      {"settings api_key=ZXhhbXBsZXNlY3JldGtleTE - editor", "ZXhhbXBsZXNlY3JldGtleTE"},
      {"Checkout card 4111 1111 1111 1111 - Shop", "1111 1111 1111"},
  };
  vantlecor::test::LogCapture logs;
  auto frames = screenshots::frames_db_open(path("frames.db"), screenshots::Key32{}).value();
  inbound::InboundPipeline pipeline;
  base::ManualClock clock{base::SystemTime{std::chrono::seconds(1'800'000'000)}};
  pipeline.handles.clock = &clock;
  std::vector<std::move_only_function<void()>> started;
  pipeline.handles.spawn = [&started](std::move_only_function<void()> task) {
    started.push_back(std::move(task));
    return true;
  };
  pipeline.handles.vault = true;
  pipeline.handles.vault_storage = [this] { return storage_; };
  pipeline.handles.detectors = std::make_shared<TitleFiringPrefilter>();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    vantlecor::test::FakeAccessibilityTree tree{&clock};
    vantlecor::test::FakeDesktop desktop;
    const auto window = desktop.add_window({.title = c.title, .pid = 7, .class_name = "Notepad"});
    desktop.add_process(7, "notepad.exe");
    desktop.focus(window);
    auto root = vantlecor::test::fake_element(platform::ControlType::Window, "todo: call Ann " + std::to_string(n),
                                              platform::ScreenRect{0, 0, 80, 60});
    root.properties[platform::Property::NativeWindow] = window;
    tree.add_root(window, root);
    std::unique_ptr<platform::WindowGrabber> grabber = platform::null_window_grabber();

    // The capture and the foreground read the focus tracker takes.
    screenshots::ScreenCaptureSource source;
    base::Result<std::vector<storage::ContentItem>> items = base::fail("not run");
    std::thread([&] { items = screenshots::capture_screen_content(source, {tree, desktop, clock, *grabber, nullptr, {}}); })
        .join();
    ASSERT_TRUE(items && items->size() == 1) << (items ? "" : items.error().chain());
    storage::ContentItem item = std::move(items->front());
    // The scripted window shows no text of its own; the inbound pipeline only looks at a
    // capture with some, so it gets a line that fires the detector.
    item.text_content = "todo: call Ann " + std::to_string(n);
    const auto info = capture::capture_foreground_info(desktop);
    ASSERT_TRUE(info);

    // Where the loop hands them: the store, the inbound pipeline, the frame store, the focus session.
    ASSERT_TRUE(storage::insert_content_item(*storage_, item));
    inbound::inbound_ingest_capture(pipeline, inbound::capture_for_ingest(item));
    for (auto& task : std::exchange(started, {})) task();
    auto frame = std::make_shared<capture::WindowFrame>();
    frame->width = 16;
    frame->height = 8;
    frame->pixels.assign(16 * 8 * 4, 0);
    ASSERT_TRUE(screenshots::store_screenshot_frame(
        *frames,
        {.vault_dir = path(""), .text_captured_at = storage::content_timestamp_text(item.timestamp),
         .app_name = item.app_name, .window_title = item.title, .frame = frame, .min_free_disk_mb = 0},
        {.frame_key = [] { return std::optional<screenshots::Key32>(screenshots::Key32{}); }, .clock = &clock}));
    FocusTracker tracker;
    (void)tracker.note_foreground(info->app_name, info->title, {clock.now(), clock.steady_now()}, 0);
    clock.advance(std::chrono::seconds(30));
    const auto closed = tracker.close({clock.now(), clock.steady_now()}, 0);
    ASSERT_TRUE(closed);
    ASSERT_TRUE(storage::insert_focus_session(*storage_, focus_session_row(*closed)));
    ++n;
  }

  std::vector<std::string> kept = every_text();
  {
    auto conn = frames->connection.lock();
    auto stmt = storage::Statement::prepare(*conn, "SELECT quote(window_title) FROM screen_frames");
    ASSERT_TRUE(stmt);
    int frame_rows = 0;
    while (stmt->step().value_or(false)) {
      kept.push_back(stmt->column_text(0));
      ++frame_rows;
    }
    EXPECT_EQ(frame_rows, n);
  }
  for (const auto& e : logs.events()) {
    kept.push_back(e.message);
    for (const auto& [name, value] : e.fields) kept.push_back(value);
  }
  EXPECT_GE(number("SELECT COUNT(*) FROM screen_audit_log"), n);
  EXPECT_EQ(number("SELECT COUNT(*) FROM app_focus_sessions"), n);
  for (const Case& c : cases) {
    for (const auto& text : kept) EXPECT_EQ(text.find(c.secret), std::string::npos) << text;
    const std::string word = base::to_lower(c.secret.substr(0, 12));
    EXPECT_EQ(number("SELECT COUNT(*) FROM content_items_fts_trigram WHERE content_items_fts_trigram MATCH '\"" + word +
                     "\"'"),
              0)
        << word;
  }
  // The titles are kept, only their secrets are not.
  EXPECT_EQ(texts("SELECT title FROM content_items ORDER BY rowid LIMIT 1"),
            std::vector<std::string>{"export AWS_ACCESS_KEY_ID=[REDACTED:TOKEN] — bash"});
}

}  // namespace
}  // namespace vantlecor::capture_loop
