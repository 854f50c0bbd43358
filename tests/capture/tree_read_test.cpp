// The general accessibility read and the skeleton read on the scripted tree and desktop:
// the root climb, the fragile-provider gates, the TextPattern path with its cut and caret,
// the walk and its repetition from the window root, and what each strategy reports.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "capture/uia/masked_fields.h"
#include "capture/uia/tree_read.h"
#include "support/fake_accessibility.h"
#include "support/fake_desktop.h"

namespace vantlecor::capture::uia::test {
namespace {

using platform::ControlType;
using platform::Property;
using platform::ScreenRect;
using vantlecor::test::FakeA11yCall;
using vantlecor::test::FakeAccessibilityTree;
using vantlecor::test::FakeDesktop;
using vantlecor::test::FakeElementSetup;
using vantlecor::test::FakeTextSetup;
using vantlecor::test::FakeWindowSetup;

FakeElementSetup tr_el(ControlType type, std::optional<std::string> name = std::nullopt,
                       ScreenRect rect = {10, 10, 200, 30}) {
  return vantlecor::test::fake_element(type, std::move(name), rect);
}

FakeTextSetup tr_text(std::string text) {
  const std::size_t chars = base::char_count(text);
  return FakeTextSetup{std::move(text), {{0, chars}}, {}, {}};
}

struct TrScreen {
  base::ManualClock clock;
  FakeAccessibilityTree tree{&clock};
  FakeDesktop desktop;
  platform::WindowId window;
  FakeAccessibilityTree::NodeId root;
  ReaderDeps deps{tree, desktop, clock};

  explicit TrScreen(FakeWindowSetup setup = {.class_name = "Notepad"}) : window(desktop.add_window(setup)) {
    auto root_setup = tr_el(ControlType::Window, "Main", {0, 0, 800, 600});
    root_setup.properties[Property::NativeWindow] = window;
    root = tree.add_root(window, root_setup);
  }
  base::Result<UiaReadResult> read(std::string_view app = "notepad.exe", bool on_demand = false) {
    return general_uia_read(deps, GeneralRead{tree, window, app, on_demand, clock.steady_now()});
  }
};

TEST(PickCaptureRoot, ClimbsToTheFirstContainer) {
  TrScreen s;
  auto doc = tr_el(ControlType::Document, "doc");
  doc.text = tr_text("Document text");
  const auto d = s.tree.add_element(s.root, doc);
  const auto pane = s.tree.add_element(d, tr_el(ControlType::Pane, "pane without text"));
  s.tree.set_focus(s.tree.add_element(pane, tr_el(ControlType::Edit, "field")));
  const auto result = s.read();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "Document text");
  EXPECT_EQ(result->strategy, CaptureStrategy::TextPatternVisible);
  EXPECT_EQ(result->nodes, 1u);
  EXPECT_FALSE(result->password_checked);
}

TEST(PickCaptureRoot, TakesTheElementAfterSixteenMoves) {
  TrScreen s;
  auto parent = s.root;
  for (int level = 1; level <= 20; ++level) {
    parent = s.tree.add_element(parent, tr_el(ControlType::Group, "g" + std::to_string(level)));
  }
  s.tree.set_focus(s.tree.add_element(parent, tr_el(ControlType::Edit, "focused")));
  const auto picked = pick_capture_root(s.tree, s.desktop, s.window);
  ASSERT_TRUE(picked);
  EXPECT_TRUE(picked->picked_container);
  EXPECT_EQ(std::get<std::string>(*picked->element->current(Property::Name)), "g5");
}

TEST(GeneralRead, FocusFailureFallsBackToTheWindowRoot) {
  TrScreen s;
  s.tree.add_element(s.root, tr_el(ControlType::Text, "hello"));
  s.tree.fail(FakeA11yCall::FocusedElement, "no focus");
  EXPECT_EQ(pick_capture_root(s.tree, s.desktop, s.window).error().message, "get_focused_element: no focus");
  reset_masked_fields_seen();
  const auto result = s.read();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "hello");
  EXPECT_EQ(result->strategy, CaptureStrategy::WindowRoot);
  EXPECT_TRUE(result->password_checked);
  EXPECT_EQ(result->nodes, 2u);

  s.tree.fail(FakeA11yCall::ElementFromWindow, "gone");
  EXPECT_EQ(s.read().error().message, "element_from_handle: gone");
}

TEST(GeneralRead, UnhelpfulFocusFallsBackToo) {
  TrScreen s;
  s.tree.add_element(s.root, tr_el(ControlType::Text, "body"));
  s.tree.set_focus(s.tree.add_element(s.root, tr_el(ControlType::MenuItem, "File")));
  EXPECT_EQ(pick_capture_root(s.tree, s.desktop, s.window).error().message,
            "focus is unhelpful (chrome / different window / unknown)");
  EXPECT_EQ(s.read()->strategy, CaptureStrategy::WindowRoot);
}

TEST(IsChromiumBrowserApp, ExactNamesInAnyCase) {
  for (const std::string_view yes : {"chrome.exe", "CHROME.EXE", "MsEdge.exe", "opera_gx.exe", "arc.exe"}) {
    EXPECT_TRUE(is_chromium_browser_app(yes)) << yes;
  }
  for (const std::string_view no : {"chrome", "", "firefox.exe", "chrome.exe "}) {
    EXPECT_FALSE(is_chromium_browser_app(no)) << no;
  }
}

TEST(GeneralRead, FragileProvidersAreGatedWhenTheirTextPatternGivesNothing) {
  struct Case {
    std::string window_class;
    std::string app;
    CaptureStrategy strategy;
  };
  const Case cases[] = {
      {"Qt5QWindowIcon", "editor.exe", CaptureStrategy::QtGated},
      {"Qt5QWindowIcon", "chrome.exe", CaptureStrategy::ChromiumGated},
      {"Chrome_WidgetWin_1", "Chrome.exe", CaptureStrategy::ChromiumGated},
  };
  for (const auto& c : cases) {
    TrScreen s({.class_name = c.window_class});
    auto doc = tr_el(ControlType::Document);
    doc.text = FakeTextSetup{"whole document", {}, {}, {}};  // nothing visible
    s.tree.set_focus(s.tree.add_element(s.root, doc));
    s.tree.add_element(s.root, tr_el(ControlType::Text, "never walked"));
    const auto result = s.read(c.app);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->strategy, c.strategy);
    EXPECT_EQ(result->text, "");
    EXPECT_EQ(result->nodes, 0u);
    EXPECT_EQ(s.tree.calls(FakeA11yCall::DocumentRange), 0);
    EXPECT_EQ(s.tree.calls(FakeA11yCall::FirstChild), 0);
  }
}

TEST(GeneralRead, TextPatternTextCutAt32000BytesOnACharacter) {
  for (const std::size_t ascii : {31998u, 31999u}) {
    TrScreen s;
    auto doc = tr_el(ControlType::Document);
    doc.text = FakeTextSetup{std::string(ascii, 'a') + "\u00E9", {}, {}, {}};  // the document range
    s.tree.set_focus(s.tree.add_element(s.root, doc));
    const auto result = s.read();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text.size(), ascii == 31998 ? 32000u : 31999u);
  }
}

TEST(GeneralRead, OnDemandTextPatternReadMarksTheCaret) {
  TrScreen s;
  auto doc = tr_el(ControlType::Document);
  doc.text = FakeTextSetup{"Dear Ada", {{0, 8}}, {{5, 5}}, {}};
  s.tree.set_focus(s.tree.add_element(s.root, doc));
  EXPECT_EQ(s.read("notepad.exe", true)->text, mark_cursor_in_text("Dear Ada", 5));
  EXPECT_EQ(s.read("notepad.exe", false)->text, "Dear Ada");
}

TEST(GeneralRead, EmptyContainerWalkIsRepeatedFromTheWindowRoot) {
  TrScreen s;
  const auto list = s.tree.add_element(s.root, tr_el(ControlType::List, "empty list"));
  s.tree.set_focus(s.tree.add_element(list, tr_el(ControlType::Button, "no text here")));
  s.tree.add_element(s.root, tr_el(ControlType::Text, "status", {10, 500, 100, 520}));
  const auto result = s.read();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->strategy, CaptureStrategy::WindowRoot);
  EXPECT_EQ(result->text, "status");
  EXPECT_EQ(result->nodes, 2u + 4u);  // the list and its button, then the whole window
}

TEST(GeneralRead, ContainerWalkWithItemsIsStepwise) {
  TrScreen s;
  const auto list = s.tree.add_element(s.root, tr_el(ControlType::List));
  s.tree.add_element(list, tr_el(ControlType::ListItem, "one", {10, 10, 50, 30}));
  auto pw = tr_el(ControlType::Edit, "pw", {60, 10, 100, 30});
  pw.properties[Property::IsPassword] = true;
  s.tree.set_focus(s.tree.add_element(list, pw));
  const auto result = s.read();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->strategy, CaptureStrategy::StepwiseWalk);
  EXPECT_EQ(result->text, "one\t[REDACTED:PW]");
  EXPECT_EQ(result->masked_fields, 1u);
  EXPECT_EQ(result->nodes, 3u);
}

TEST(GeneralRead, StepwiseBudgetCountsFromTheStartOfTheRead) {
  // Root picking takes 500 ms: the walk's budget is already spent when it begins.
  for (const auto cost : {std::chrono::nanoseconds(500ms) - 1ns, std::chrono::nanoseconds(500ms)}) {
    TrScreen s;
    const auto list = s.tree.add_element(s.root, tr_el(ControlType::List));
    s.tree.set_focus(s.tree.add_element(list, tr_el(ControlType::ListItem, "item")));
    s.tree.cost(FakeA11yCall::FocusedElement, cost);
    const auto result = s.read();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->timed_out, cost == 500ms);
    EXPECT_EQ(result->text, cost == 500ms ? "" : "item");
  }
}

TEST(GeneralRead, WalkContextFailureFailsTheRead) {
  TrScreen s;
  s.tree.add_element(s.root, tr_el(ControlType::Text, "x"));
  s.tree.fail(FakeA11yCall::FocusedElement, "no focus");
  s.tree.fail(FakeA11yCall::CreateInstance, "no apartment");
  EXPECT_EQ(s.read().error().message, "no apartment");
}

TEST(SkeletonRead, ShallowWalkWithTheWholePlaneWhenTheWindowRectIsUnreadable) {
  TrScreen s;
  constexpr platform::WindowId kUnknownWindow = 0x4242;  // not on the fake desktop: no rectangle
  auto far = tr_el(ControlType::Text, "far away", {5000, 5000, 5100, 5020});
  const auto root = s.tree.add_root(kUnknownWindow, tr_el(ControlType::Window, "w", {0, 0, 10, 10}));
  const auto pane = s.tree.add_element(root, tr_el(ControlType::Pane));
  s.tree.add_element(pane, far);
  auto parent = s.tree.add_element(pane, tr_el(ControlType::Group));
  parent = s.tree.add_element(parent, tr_el(ControlType::Group));
  s.tree.add_element(parent, tr_el(ControlType::Text, "too deep"));
  s.clock.advance(std::chrono::seconds(3));
  const auto result = skeleton_read(s.deps, *s.tree.element_from_window(kUnknownWindow), kUnknownWindow);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "far away");
  EXPECT_EQ(result->strategy, CaptureStrategy::Skeleton);
  EXPECT_TRUE(result->password_checked);
  EXPECT_EQ(result->nodes, 5u);
  EXPECT_FALSE(result->timed_out);
}

}  // namespace
}  // namespace vantlecor::capture::uia::test
