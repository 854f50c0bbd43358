// The full accessibility read on the scripted desktop, tree and page objects: the choice of
// branch by child windows, the focus-anchored region with its cursor field and page skim,
// the bulk-name and accessible-object fallbacks with the Chromium gate, and the windowless
// web-view Document read.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "capture/browser_url.h"
#include "capture/ia2/focus_anchored.h"
#include "capture/uia/uia_capture.h"
#include "support/fake_accessibility.h"
#include "support/fake_desktop.h"
#include "support/log_capture.h"

namespace vantlecor::capture::uia::test {
namespace {

using platform::AccessibleFocus;
using platform::ControlType;
using platform::Property;
using vantlecor::test::FakeA11yCall;
using vantlecor::test::FakeAccessibilityTree;
using vantlecor::test::FakeAccessibleSetup;
using vantlecor::test::FakeDesktop;
using vantlecor::test::FakeElementSetup;
using vantlecor::test::LogCapture;
using NodeId = FakeAccessibilityTree::NodeId;
using namespace std::chrono_literals;

FakeElementSetup uc_el(std::optional<std::string> name, ControlType type = ControlType::Text) {
  return vantlecor::test::fake_element(type, std::move(name), platform::ScreenRect{10, 10, 100, 30});
}

FakeAccessibleSetup uc_obj(std::optional<std::string> text) {
  FakeAccessibleSetup setup;
  setup.text = std::move(text);
  return setup;
}

// A browser window with a page: its render widget has bulk names (a tree root) and page
// objects (a client object).
struct UcBrowser {
  base::ManualClock clock;
  FakeAccessibilityTree tree{&clock};
  FakeDesktop desktop;
  platform::WindowId window = desktop.add_window({.class_name = "Chrome_WidgetWin_1"});
  platform::WindowId render =
      desktop.add_child(window, {.class_name = std::string(kRenderWidgetClass), .visible = true});
  // A windowless-host child as well: the render widget decides the branch.
  platform::WindowId widget = desktop.add_child(window, {.class_name = "Chrome_WidgetWin_0"});
  NodeId names_root = tree.add_root(render, uc_el("Page"));
  NodeId client = tree.add_accessible_root(render, uc_obj(std::nullopt));
  ReaderDeps deps{tree, desktop, clock};

  base::Result<UiaReadResult> capture(bool on_demand) {
    return uia_capture(deps, tree, window, "chrome.exe", on_demand);
  }
  // A message list of `chars` characters around a focused text box.
  NodeId focused_box_in_list(std::size_t chars, std::optional<std::string> box_text = "hi") {
    const NodeId list = tree.add_accessible(client, uc_obj(std::nullopt));
    tree.add_accessible(list, uc_obj(std::string(chars, 'm')));
    const NodeId box = tree.add_accessible(list, uc_obj(std::move(box_text)));
    tree.set_accessible_focus(client, AccessibleFocus::Kind::Object, box);
    tree.set_accessible_focus(box, AccessibleFocus::Kind::ChildId, std::nullopt);
    return box;
  }
};

TEST(UiaCapture, FocusedRegionIsTheFirstSubstantialLevel) {
  UcBrowser b;
  b.focused_box_in_list(500);
  const auto result = b.capture(true);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->strategy, CaptureStrategy::Ia2Focused);
  EXPECT_EQ(result->text, std::string(500, 'm') + "\n" + std::string(kCursorFieldStart) + " hi " +
                              std::string(kCursorFieldEnd) + "\n");
  EXPECT_EQ(result->nodes, 1u);
  EXPECT_FALSE(result->page_skim);  // the page's names are short
}

TEST(UiaCapture, CursorFieldAppendedWhenTheWalkMissedTheFocus) {
  for (const std::optional<std::string>& field :
       {std::optional<std::string>("  my draft "), std::optional<std::string>()}) {
    UcBrowser b;
    b.focused_box_in_list(500, field);
    b.tree.fail(FakeA11yCall::Identity, "no identity");
    const auto result = b.capture(true);
    ASSERT_TRUE(result);
    const std::string shown = field ? "my draft" : "(empty \u2014 the user is about to type here)";
    EXPECT_TRUE(result->text.ends_with("\n" + std::string(kCursorFieldStart) + " " + std::string(ia2::kPositionNote) +
                                       " " + shown + " " + std::string(kCursorFieldEnd) + "\n"))
        << result->text;
  }
}

TEST(UiaCapture, PageSkimGuardMinimumAndLength) {
  struct Case {
    std::chrono::nanoseconds late;
    std::size_t names;
    std::optional<std::size_t> skim_chars;
  };
  const Case cases[] = {
      {0ns, 9000, 2500},
      {1500ms, 9000, 2500},
      {1500ms + 1ns, 9000, std::nullopt},
      {0ns, 150, std::nullopt},
  };
  for (const auto& c : cases) {
    UcBrowser b;
    b.tree.add_element(b.names_root, uc_el(std::string(c.names - 5, 'n')));  // with "Page\n"
    b.focused_box_in_list(500);
    LogCapture logs;
    const auto skim = page_skim(b.deps, b.tree, b.render, b.clock.steady_now() - c.late);
    ASSERT_EQ(skim.has_value(), c.skim_chars.has_value());
    if (skim) {
      EXPECT_EQ(base::char_count(*skim), *c.skim_chars);
      EXPECT_EQ(logs.find("phase=page_skim")->fields.at("skim_chars"), "2500");
    } else {
      EXPECT_EQ(logs.count("phase=page_skim"), 0);
    }
  }
}

TEST(UiaCapture, BulkNamesNeedFortyCharacters) {
  for (const std::size_t chars : {39u, 40u}) {
    UcBrowser b;
    b.tree.add_element(b.names_root, uc_el(std::string(chars - 5, 'x')));  // "Page\n" + the rest
    b.tree.add_accessible(b.client, uc_obj("from the page objects"));
    const auto result = b.capture(false);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->strategy, chars == 40 ? CaptureStrategy::BulkName : CaptureStrategy::Ia2Text);
    EXPECT_EQ(b.tree.calls(FakeA11yCall::AccFocus), 0);  // not on demand: no focus anchoring
  }
}

TEST(UiaCapture, ChromiumPagesAreGatedNeverWalked) {
  {
    UcBrowser b;
    b.tree.fail(FakeA11yCall::FindAll, "bulk gone");
    b.tree.fail(FakeA11yCall::ObjectFromWindow, "Access is denied.");
    LogCapture logs;
    const auto result = b.capture(false);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->strategy, CaptureStrategy::ChromiumGated);
    EXPECT_EQ(result->text, "");
    EXPECT_EQ(result->nodes, 0u);
    const auto warn = logs.find("IA2 capture failed; gating off (UIA fallback would freeze Chromium)");
    ASSERT_TRUE(warn);
    EXPECT_EQ(warn->level, log::Level::Warn);
    EXPECT_EQ(warn->fields.at("error"), "AccessibleObjectFromWindow: Access is denied.");
    EXPECT_EQ(b.tree.calls(FakeA11yCall::FirstChild), 0);
  }
  {
    UcBrowser b;
    const auto result = b.capture(false);  // names too short, page objects empty
    EXPECT_EQ(result->strategy, CaptureStrategy::ChromiumGated);
    EXPECT_EQ(result->nodes, 1u);
  }
  {
    UcBrowser b;
    b.tree.answer_null_object(b.render);
    b.tree.fail(FakeA11yCall::FindAll, "bulk gone");
    EXPECT_EQ(b.capture(true)->nodes, 0u);
  }
}

TEST(FocusAnchoredRegion, NoFocusGivesNoRegionAndFocusStepsStopAtForty) {
  UcBrowser b;
  EXPECT_EQ(*ia2::focus_anchored_region(b.tree, b.render, b.clock), std::nullopt);
  // A chain of 45 objects each naming the next as focused: the 40th answer is taken.
  NodeId at = b.client;
  for (int i = 0; i < 45; ++i) {
    const NodeId next = b.tree.add_accessible(at, uc_obj(std::string(400, static_cast<char>('a' + i % 26))));
    b.tree.set_accessible_focus(at, AccessibleFocus::Kind::Object, next);
    at = next;
  }
  const int before = b.tree.calls(FakeA11yCall::AccFocus);
  const auto region = *ia2::focus_anchored_region(b.tree, b.render, b.clock);
  ASSERT_TRUE(region);
  EXPECT_EQ(b.tree.calls(FakeA11yCall::AccFocus) - before, 40);
  EXPECT_TRUE(region->starts_with(std::string(kCursorFieldStart) + " " + std::string(400, 'a' + 39 % 26)));
}

TEST(FocusAnchoredRegion, ClimbGivesUpOnceFiveSecondsHavePassed) {
  // Finding the focus (two answers) costs the time; the box's own level is thin, so the
  // climb checks the time before asking for the parent.
  for (const auto cost : {std::chrono::nanoseconds(5s) - 1ns, std::chrono::nanoseconds(5s)}) {
    UcBrowser b;
    b.focused_box_in_list(500);
    b.tree.cost(FakeA11yCall::AccFocus, cost / 2);
    const auto region = *ia2::focus_anchored_region(b.tree, b.render, b.clock);
    EXPECT_EQ(region.has_value(), cost < 5s) << cost.count();
  }
}

// A windowless web-view host: a Chromium widget child but no render widget.
struct UcWebView {
  FakeAccessibilityTree tree;
  FakeDesktop desktop;
  base::ManualClock clock;
  platform::WindowId window = desktop.add_window({.class_name = "AppHost"});
  NodeId root = tree.add_root(window, uc_el("App", ControlType::Window));
  ReaderDeps deps{tree, desktop, clock};

  UcWebView() { desktop.add_child(window, {.class_name = "Chrome_WidgetWin_0", .visible = false}); }
};

TEST(UiaCapture, WindowlessWebViewDocumentWithoutConversationsOrPasswords) {
  UcWebView w;
  const auto doc = w.tree.add_element(w.root, uc_el(std::nullopt, ControlType::Document));
  const auto list = w.tree.add_element(doc, uc_el("Chat list", ControlType::List));
  w.tree.add_element(list, uc_el("Grace: lunch?"));
  w.tree.add_element(doc, uc_el("The message pane shows the whole thread here"));
  auto pw = uc_el("hunter2", ControlType::Edit);
  pw.properties[Property::IsPassword] = true;
  w.tree.add_element(doc, pw);
  for (const char* name : {"again", "again", "!", "!"}) w.tree.add_element(doc, uc_el(name));
  const auto result = uia_capture(w.deps, w.tree, w.window, "apphost.exe", false);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->strategy, CaptureStrategy::Webview2Document);
  EXPECT_EQ(result->text, "The message pane shows the whole thread here\nagain\n!\n!");
}

TEST(UiaCapture, WindowlessHostWithoutDocumentFallsThroughToTheGeneralRead) {
  UcWebView w;
  w.tree.add_element(w.root, uc_el("plain text of the window"));
  EXPECT_EQ(read_windowless_webview2_document(w.tree, w.window).error().message.rfind("find_first(Document): ", 0), 0u);
  const auto result = uia_capture(w.deps, w.tree, w.window, "apphost.exe", false);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->strategy, CaptureStrategy::WindowRoot);
  EXPECT_EQ(result->text, "plain text of the window");
}

}  // namespace
}  // namespace vantlecor::capture::uia::test
