// The screen-capture content record on the scripted desktop: the source id and the second
// clock reading, the sorted metadata with all eleven counts, the address's host, and the
// frame slot (kept only for a captured window that grabbed one; emptied by every call).
#include <gtest/gtest.h>

#include "screenshots/screen_capture.h"
#include "support/fake_accessibility.h"
#include "support/fake_desktop.h"
#include "support/log_capture.h"

namespace vantlecor::screenshots::test {
namespace {

using namespace std::chrono_literals;

// A clock whose wall time moves 1 ms at every reading.
class ScTickingClock final : public base::Clock {
 public:
  explicit ScTickingClock(base::SystemTime start) : next_(start) {}
  base::SystemTime now() const override {
    const base::SystemTime t = next_;
    next_ += 1ms;
    return t;
  }
  base::SteadyTime steady_now() const override { return steady_.steady_now(); }
  bool sleep_for(base::Nanos d, std::stop_token stop) override { return steady_.sleep_for(d, stop); }
  base::WaitResult wait_for(base::Wakeup& w, base::Nanos d, std::stop_token stop) override {
    return steady_.wait_for(w, d, stop);
  }

 private:
  mutable base::SystemTime next_;
  base::ManualClock steady_;
};

base::SystemTime sc_at(std::int64_t millis) { return base::SystemTime(std::chrono::milliseconds(millis)); }

TEST(ScreenCaptureItem, SourceIdTimestampAndSortedMetadata) {
  ScTickingClock clock(sc_at(1714564800123));  // 2024-05-01T12:00:00.123Z
  capture::ForegroundCapture captured;
  captured.app_name = "notepad.exe";
  captured.window_title = "";
  captured.text = "hello";
  captured.total_ms = 42;
  captured.redaction_counts.gov_id = 2;
  captured.redaction_counts.cc = 1;
  const storage::ContentItem item = screen_capture_item(captured, clock);
  EXPECT_EQ(item.source_id, "screen:notepad.exe:1714564800123");
  EXPECT_EQ(item.timestamp, sc_at(1714564800124));  // read after the id was formed
  EXPECT_EQ(item.source_type, storage::SourceType::ScreenCapture);
  EXPECT_EQ(item.app_name, "notepad.exe");
  EXPECT_EQ(item.title, "");
  EXPECT_EQ(item.text_content, "hello");
  EXPECT_EQ(item.source_metadata.dump(),
            R"({"domain":null,"latency_ms":42,"redaction_counts":{"bank_id":0,"bearer":0,"cc":1,"crypto":0,)"
            R"("gov_id":2,"jwt":0,"key":0,"password":0,"pw_fields":0,"ssn":0,"token":0},"text_source":"a11y"})");

  struct Case {
    std::optional<std::string> url;
    capture::TextSource source;
    const char* domain;
    const char* text_source;
  };
  const Case cases[] = {
      {"https://user:pw@mail.example.com:8443/inbox?x=1", capture::TextSource::Ocr, "\"mail.example.com\"", "ocr"},
      {"ftp://files.example.com/", capture::TextSource::A11y, "null", "a11y"},
      {std::nullopt, capture::TextSource::Ocr, "null", "ocr"},
  };
  for (const Case& c : cases) {
    captured.url = c.url;
    captured.text_source = c.source;
    const storage::ContentItem with = screen_capture_item(captured, clock);
    EXPECT_EQ(with.source_metadata.at("domain").dump(), c.domain);
    EXPECT_EQ(with.source_metadata.at("text_source"), c.text_source);
  }
}

// A focused notepad window with a little text, or an excluded one.
struct ScScreen {
  base::ManualClock clock;
  vantlecor::test::FakeAccessibilityTree tree{&clock};
  vantlecor::test::FakeDesktop desktop;
  std::unique_ptr<platform::WindowGrabber> grabber = platform::null_window_grabber();

  class FixedGrabber final : public platform::WindowGrabber {
   public:
    base::Result<capture::WindowFrame> capture_window(platform::WindowId) override {
      return capture::WindowFrame{std::vector<std::uint8_t>(8, 1), 2, 1, std::nullopt};
    }
  };

  ScScreen() {
    const auto window = desktop.add_window({.title = "Notes", .pid = 7, .class_name = "Notepad"});
    desktop.add_process(7, "notepad.exe");
    desktop.focus(window);
    auto root =
        vantlecor::test::fake_element(platform::ControlType::Window, "Main", platform::ScreenRect{0, 0, 80, 60});
    root.properties[platform::Property::NativeWindow] = window;
    tree.add_root(window, root);
  }
  base::Result<std::vector<storage::ContentItem>> run(ScreenCaptureSource& source) {
    base::Result<std::vector<storage::ContentItem>> result = base::fail("not run");
    std::thread([&] { result = capture_screen_content(source, {tree, desktop, clock, *grabber, nullptr, {}}); }).join();
    return result;
  }
};

TEST(CaptureScreenContent, FrameSlotFollowsTheOutcome) {
  ScScreen s;
  ScreenCaptureSource source;
  source.screenshots_enabled = true;
  source.last_frame = std::make_shared<const capture::WindowFrame>();

  // The grab fails (no display): captured, but the slot stays empty.
  auto items = s.run(source);
  ASSERT_TRUE(items) << items.error().chain();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_FALSE(source.last_frame);

  s.grabber = std::make_unique<ScScreen::FixedGrabber>();
  items = s.run(source);
  ASSERT_TRUE(items && items->size() == 1);
  ASSERT_TRUE(source.last_frame);
  EXPECT_EQ(source.last_frame->width, 2u);

  // Screenshots off: no frame kept.
  source.screenshots_enabled = false;
  items = s.run(source);
  ASSERT_TRUE(items && items->size() == 1);
  EXPECT_FALSE(source.last_frame);

  // A skip: an empty list and an empty slot.
  source.screenshots_enabled = true;
  source.last_frame = std::make_shared<const capture::WindowFrame>();
  source.excluded_apps = {"notepad"};
  items = s.run(source);
  ASSERT_TRUE(items);
  EXPECT_TRUE(items->empty());
  EXPECT_FALSE(source.last_frame);

  // No foreground window (an application without an active one): nothing to capture, quietly.
  s.desktop.focus(std::nullopt);
  vantlecor::test::LogCapture log;
  items = s.run(source);
  ASSERT_TRUE(items);
  EXPECT_TRUE(items->empty());
  for (const auto& e : log.events()) EXPECT_GT(e.level, log::Level::Warn) << e.message;
}

}  // namespace
}  // namespace vantlecor::screenshots::test
