// The text caret probe on the scripted desktop and tree: the selection search of Chromium
// pages, the GUI-thread caret of other windows, the points that count as none, and the
// 800 ms limit on virtual time with a hung target (one tick before and at the limit).
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "capture/browser_url.h"
#include "capture/caret/caret_probe.h"
#include "support/fake_accessibility.h"
#include "support/fake_desktop.h"
#include "support/gate.h"

namespace vantlecor::capture::caret::test {
namespace {

using platform::ControlType;
using platform::Property;
using vantlecor::test::FakeA11yCall;
using vantlecor::test::FakeAccessibilityTree;
using vantlecor::test::FakeDesktop;
using vantlecor::test::FakeElementSetup;
using vantlecor::test::FakeTextSetup;
using vantlecor::test::Gate;
using namespace std::chrono_literals;

FakeElementSetup cp_el(ControlType type) { return vantlecor::test::fake_element(type); }

FakeElementSetup cp_selected(std::vector<double> rects) {
  FakeElementSetup setup = cp_el(ControlType::Edit);
  setup.text = FakeTextSetup{"text", {{0, 4}}, {{2, 2, false, std::move(rects)}}, {}};
  return setup;
}

struct CpScreen {
  FakeAccessibilityTree tree;
  FakeDesktop desktop;
  platform::WindowId window;
  FakeAccessibilityTree::NodeId root;

  explicit CpScreen(bool chromium) : window(desktop.add_window({.rect = {100, 50, 900, 650}})) {
    if (chromium) desktop.add_child(window, {.class_name = std::string(kRenderWidgetClass), .visible = true});
    root = tree.add_root(window, cp_el(ControlType::Window));
  }
  std::optional<CaretPoint> locate() { return locate_caret_point(tree, desktop, window); }
};

TEST(LocateCaretPoint, NativeCaretWithoutAutomation) {
  CpScreen s(false);
  const platform::WindowId edit = s.desktop.add_child(s.window, {.rect = {110, 60, 300, 80}});
  s.desktop.set_caret(s.window, platform::GuiCaret{edit, {5, 2, 7, 17}});
  EXPECT_EQ(s.locate(), (CaretPoint{117, 69}));  // right edge 7, middle 9, from the edit's origin
  EXPECT_EQ(s.tree.calls(FakeA11yCall::CreateInstance), 0);
}

TEST(LocateCaretPoint, NoCaretCases) {
  struct Case {
    std::optional<platform::GuiCaret> caret;
    bool convert_fails;
  };
  const Case cases[] = {
      {std::nullopt, false},                              // thread state unreadable
      {platform::GuiCaret{}, false},                      // no caret window
      {platform::GuiCaret{0x1000, {0, 0, 0, 0}}, false},  // created but never placed
      {platform::GuiCaret{0x1000, {1, 1, 2, 9}}, true},   // conversion fails
  };
  for (const auto& c : cases) {
    CpScreen s(false);
    s.desktop.set_caret(s.window, c.caret);
    if (c.convert_fails) {
      s.desktop.set_caret(
          s.window, platform::GuiCaret{s.desktop.add_child(s.window, {.client_to_screen_fails = true}), {1, 1, 2, 9}});
    }
    EXPECT_EQ(s.locate(), std::nullopt);
  }
}

TEST(LocateCaretPoint, ChromiumSelectionFoundBelowTheRoot) {
  CpScreen s(true);
  const auto pane = s.tree.add_element(s.root, cp_el(ControlType::Pane));
  auto button = cp_el(ControlType::Button);
  s.tree.add_element(pane, button);
  s.tree.add_element(pane, cp_selected({40.9, 100, 2, 21}));
  EXPECT_EQ(s.locate(), (CaretPoint{40, 110}));
  EXPECT_EQ(s.tree.calls(FakeA11yCall::CreateInstance), 1);
}

TEST(TextSelectionPoint, OriginIsNoCaretAndValuesSaturate) {
  struct Case {
    std::vector<double> rects;
    std::optional<CaretPoint> point;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, std::nullopt},
      {{0, 4, 0, 2}, CaretPoint{0, 5}},
      {{-5, -1, 3, 1}, std::nullopt},
      {{1e12, std::nan(""), 0, 0}, CaretPoint{std::numeric_limits<std::int32_t>::max(), 0}},
      {{1, 2, 3}, std::nullopt},
  };
  for (const auto& c : cases) {
    CpScreen s(true);
    s.tree.set_focus(s.tree.add_element(s.root, cp_selected(c.rects)));
    EXPECT_EQ(text_selection_point(**s.tree.focused_element()), c.point);
  }
}

TEST(LocateCaretPoint, ChromiumPageWithoutSelectionFallsBackToTheNativeCaret) {
  CpScreen s(true);
  s.tree.add_element(s.root, cp_el(ControlType::Button));
  EXPECT_EQ(s.locate(), std::nullopt);
  s.desktop.set_caret(s.window, platform::GuiCaret{s.window, {10, 10, 12, 30}});
  EXPECT_EQ(s.locate(), (CaretPoint{112, 70}));
}

TEST(HasTextCaret, AnswersInTimeAndGivesUpAt800Milliseconds) {
  base::ThreadPool pool(2);
  {
    base::ManualClock clock;
    CpScreen s(false);
    s.desktop.set_caret(s.window, platform::GuiCaret{s.window, {10, 10, 12, 30}});
    EXPECT_TRUE(has_text_caret(pool, clock, s.tree, s.desktop, s.window));
  }
  base::ManualClock clock;
  CpScreen s(false);
  s.desktop.set_caret(s.window, platform::GuiCaret{s.window, {10, 10, 12, 30}});
  Gate hung;
  s.desktop.hold_caret_reads(&hung);
  std::atomic<int> answer{-1};
  std::thread caller([&] { answer = has_text_caret(pool, clock, s.tree, s.desktop, s.window) ? 1 : 0; });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(800ms - 1ns);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(answer.load(), -1);
  clock.advance(1ns);
  caller.join();
  EXPECT_EQ(answer.load(), 0);
  hung.open();  // the abandoned job finishes; its answer is dropped
  pool.shutdown();
}

}  // namespace
}  // namespace vantlecor::capture::caret::test
