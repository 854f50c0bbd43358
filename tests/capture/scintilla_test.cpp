// Editor documents on the scripted desktop: visible editor children joined in order, the
// per-control failures with their log lines (every process handle and block released), the
// length cap at its limit, lossy decoding, short copies, and the warm cache at 15 seconds
// and one tick before. Each scenario runs on a fresh thread (fresh warm cache).
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "capture/scintilla.h"
#include "support/fake_desktop.h"
#include "support/log_capture.h"

namespace vantlecor::capture::test {
namespace {

using vantlecor::test::FakeDesktop;
using vantlecor::test::FakeEditorSetup;
using vantlecor::test::FakeProcessMemorySetup;
using vantlecor::test::LogCapture;
using namespace std::chrono_literals;

constexpr std::uint32_t kSciPid = 4242;

void sci_on_fresh_thread(const std::function<void()>& scenario) { std::thread(scenario).join(); }

FakeEditorSetup sci_doc(std::string text) {
  FakeEditorSetup editor;
  editor.length = static_cast<std::int64_t>(text.size());
  editor.document = std::move(text);
  return editor;
}

struct SciEditor {
  base::ManualClock clock;
  FakeDesktop desktop;
  platform::WindowId window = desktop.add_window({.pid = kSciPid, .class_name = "Notepad++"});

  SciEditor() { desktop.set_clock(&clock); }
  platform::WindowId pane(FakeEditorSetup editor, bool visible = true) {
    return desktop.add_child(window, {.pid = kSciPid, .class_name = "Scintilla", .visible = visible, .editor = editor});
  }
  std::optional<std::string> read(bool on_demand = false) {
    return read_scintilla_text(desktop, clock, window, on_demand);
  }
};

TEST(ScintillaText, VisiblePanesJoinedWithABlankLine) {
  sci_on_fresh_thread([] {
    SciEditor e;
    e.pane(sci_doc("first pane"));
    e.pane(sci_doc("hidden pane"), false);
    e.desktop.add_child(e.window, {.pid = kSciPid, .class_name = "Edit", .visible = true});
    e.pane(sci_doc("second pane"));
    EXPECT_EQ(e.read(), "first pane\n\nsecond pane");
    EXPECT_EQ(e.desktop.open_process_handles(), 0);
    EXPECT_EQ(e.desktop.live_allocations(), 0);
  });
}

TEST(ScintillaText, FailingControlsAreSkippedWithTheirLogLine) {
  struct Case {
    FakeEditorSetup editor;
    FakeProcessMemorySetup memory;
    std::string line;
  };
  FakeEditorSetup hung;
  FakeEditorSetup refuses = sci_doc("text");
  refuses.copy_fails = true;
  FakeEditorSetup unreadable = sci_doc("text");
  unreadable.readable = 0;
  const Case cases[] = {
      {hung, {}, "scintilla: SCI_GETLENGTH timed out/hung"},
      {sci_doc(""), {}, "scintilla: length 0 or over cap; skipping"},
      {sci_doc("text"), {.denied = true}, "scintilla: OpenProcess denied (target elevated?); skipping"},
      {sci_doc("text"), {.allocation_fails = true}, "scintilla: VirtualAllocEx returned null"},
      {refuses, {}, "scintilla: SCI_GETTEXT send failed/timed out/empty"},
      {unreadable, {}, "scintilla: ReadProcessMemory failed/empty"},
  };
  for (const auto& c : cases) {
    sci_on_fresh_thread([&] {
      SciEditor e;
      e.desktop.set_process_memory(kSciPid, c.memory);
      e.pane(c.editor);
      LogCapture logs;
      EXPECT_EQ(e.read(), std::nullopt) << c.line;
      const auto event = logs.find(c.line);
      ASSERT_TRUE(event) << c.line;
      EXPECT_EQ(event->level, log::Level::Info);
      EXPECT_EQ(e.desktop.open_process_handles(), 0);
      EXPECT_EQ(e.desktop.live_allocations(), 0);
    });
  }
}

TEST(ScintillaText, HungLengthCostsItsTimeLimitAndTheNextControlIsRead) {
  sci_on_fresh_thread([] {
    SciEditor e;
    e.pane(FakeEditorSetup{});
    e.pane(sci_doc("answers"));
    const auto start = e.clock.steady_now();
    EXPECT_EQ(e.read(), "answers");
    EXPECT_EQ(e.clock.steady_now() - start, kEditorLengthTimeout);
  });
}

TEST(ScintillaText, LengthCapAtItsLimit) {
  for (const std::int64_t length : {kEditorMaxLength, kEditorMaxLength + 1}) {
    sci_on_fresh_thread([&] {
      SciEditor e;
      FakeEditorSetup editor = sci_doc(std::string(static_cast<std::size_t>(length), 'x'));
      e.pane(editor);
      const auto text = e.read();
      EXPECT_EQ(text.has_value(), length == kEditorMaxLength);
    });
  }
}

TEST(ScintillaText, LossyDecodingShortCopiesAndBlankDocuments) {
  sci_on_fresh_thread([] {
    SciEditor e;
    e.pane(sci_doc("caf\xE9 au lait"));
    FakeEditorSetup short_copy = sci_doc("only this part was copied");
    short_copy.copied = 9;
    e.pane(short_copy);
    e.pane(sci_doc(" \n\t "));
    EXPECT_EQ(e.read(), "caf\uFFFD au lait\n\nonly this");
  });
  sci_on_fresh_thread([] {
    SciEditor e;
    e.pane(sci_doc("   "));
    EXPECT_EQ(e.read(), std::nullopt);
    EXPECT_EQ(e.read(), std::nullopt);
    EXPECT_EQ(e.desktop.editor_length_calls(), 2);  // nothing was cached
  });
}

TEST(ScintillaText, WarmCacheForFifteenSecondsBypassedOnDemand) {
  sci_on_fresh_thread([] {
    SciEditor e;
    FakeEditorSetup before = sci_doc("before");
    auto pane_setup = before;
    e.pane(pane_setup);
    EXPECT_EQ(e.read(), "before");
    EXPECT_EQ(e.desktop.editor_length_calls(), 1);
    e.clock.advance(15s - 1ns);
    EXPECT_EQ(e.read(), "before");
    EXPECT_EQ(e.desktop.editor_length_calls(), 1);
    EXPECT_EQ(e.read(true), "before");  // on demand reads again and refreshes the entry
    EXPECT_EQ(e.desktop.editor_length_calls(), 2);
    e.clock.advance(15s - 1ns);
    EXPECT_EQ(e.read(), "before");
    EXPECT_EQ(e.desktop.editor_length_calls(), 2);
    e.clock.advance(1ns);
    EXPECT_EQ(e.read(), "before");
    EXPECT_EQ(e.desktop.editor_length_calls(), 3);
  });
}

}  // namespace
}  // namespace vantlecor::capture::test
