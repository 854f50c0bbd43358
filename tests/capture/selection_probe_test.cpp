// The selection probe and the focused-field description on the scripted tree and desktop:
// the search order and its node, byte and time limits (at the limit and one tick past), the
// focus flag, the conversation search, the focus path and is_focus_helpful.
#include <gtest/gtest.h>

#include <string>

#include "capture/uia/focused_field.h"
#include "capture/uia/selection_probe.h"
#include "support/fake_accessibility.h"
#include "support/fake_desktop.h"
#include "support/log_capture.h"

namespace vantlecor::capture::uia::test {
namespace {

using platform::ControlType;
using platform::Property;
using vantlecor::test::FakeA11yCall;
using vantlecor::test::FakeAccessibilityTree;
using vantlecor::test::FakeDesktop;
using vantlecor::test::FakeElementSetup;
using vantlecor::test::FakeTextSetup;
using vantlecor::test::LogCapture;
using namespace std::chrono_literals;

FakeElementSetup sp_el(ControlType type, std::optional<std::string> name = std::nullopt) {
  return vantlecor::test::fake_element(type, std::move(name));
}

FakeElementSetup sp_selected(std::string text, std::optional<bool> focused = true) {
  FakeElementSetup setup = sp_el(ControlType::Edit);
  setup.text = FakeTextSetup{text, {{0, text.size()}}, {{0, text.size()}}, {}};
  if (focused) {
    setup.properties[Property::HasKeyboardFocus] = *focused;
  } else {
    setup.unreadable.insert(Property::HasKeyboardFocus);
  }
  return setup;
}

struct SpScreen {
  base::ManualClock clock;
  FakeAccessibilityTree tree{&clock};
  FakeDesktop desktop;
  platform::WindowId window = desktop.add_window({});
  FakeAccessibilityTree::NodeId root;

  explicit SpScreen(FakeElementSetup root_setup = sp_el(ControlType::Window)) {
    root_setup.properties[Property::NativeWindow] = window;
    root = tree.add_root(window, std::move(root_setup));
  }
  std::optional<ProbedSelection> probe(PasswordScanProfile profile = PasswordScanProfile::Ambient) {
    return probe_selection(tree, *tree.element_from_window(window), profile, clock);
  }
};

TEST(ProbeSelection, WindowElementSelectionNeedsNoSearch) {
  for (const std::optional<bool> focused : {std::optional(false), std::optional(true), std::optional<bool>()}) {
    SpScreen s(sp_selected("chosen words", focused));
    const auto found = s.probe();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text, "chosen words");
    EXPECT_EQ(found->in_focused_field, focused.value_or(true));
    EXPECT_EQ(s.tree.calls(FakeA11yCall::ControlWalker), 0);
  }
}

TEST(ProbeSelection, BreadthFirstBelowTheWindowAndNotIntoTextControls) {
  SpScreen s;
  const auto pane = s.tree.add_element(s.root, sp_el(ControlType::Pane));
  const auto group = s.tree.add_element(pane, sp_el(ControlType::Group));
  s.tree.add_element(group, sp_selected("deep", false));
  // A text control without a selection hides its child's selection.
  auto unselected = sp_el(ControlType::Edit);
  unselected.text = FakeTextSetup{"plain", {{0, 5}}, {}, {}};
  const auto edit = s.tree.add_element(s.root, unselected);
  s.tree.add_element(edit, sp_selected("hidden"));
  const auto found = s.probe();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text, "deep");
  EXPECT_FALSE(found->in_focused_field);
}

TEST(ProbeSelection, ThirtyElementsAtMost) {
  for (const int before : {29, 30}) {
    SpScreen s;
    for (int i = 0; i < before; ++i) s.tree.add_element(s.root, sp_el(ControlType::Button));
    s.tree.add_element(s.root, sp_selected("found"));
    EXPECT_EQ(s.probe().has_value(), before == 29) << before;
  }
}

TEST(ProbeSelection, RangesTrimmedAndJoinedWithinTheByteLimit) {
  SpScreen joined;
  auto two = sp_el(ControlType::Edit);
  two.text = FakeTextSetup{" a b", {}, {{0, 3}, {3, 4}}, {}};
  joined.tree.add_element(joined.root, two);
  EXPECT_EQ(joined.probe()->text, "a b");

  SpScreen long_one;
  std::string text;
  for (int i = 0; i < 8001; ++i) text += "\u00E9";  // 16002 bytes
  long_one.tree.add_element(long_one.root, sp_selected(text));
  const auto found = long_one.probe();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text.size(), 16000u);
}

TEST(ProbeSelection, TimeBudgetAtItsDeadlineAndOneTickPast) {
  for (const auto cost : {std::chrono::nanoseconds(500ms), 500ms + 1ns}) {
    SpScreen s;
    s.tree.add_element(s.root, sp_selected("in time"));
    s.tree.cost(FakeA11yCall::ControlWalker, cost);  // one slow call before the search
    LogCapture logs;
    const auto found = s.probe(PasswordScanProfile::Ambient);
    const bool past = cost > 500ms;
    EXPECT_EQ(found.has_value(), !past);
    const auto event = logs.find("probe_selection: over time budget, giving up");
    ASSERT_EQ(event.has_value(), past);
    if (past) {
      EXPECT_EQ(event->level, log::Level::Info);
      EXPECT_EQ(event->fields.at("budget_ms"), "500");
      EXPECT_EQ(event->fields.at("visited"), "0");
    }
  }
}

TEST(ChildrenBeforeDeadline, FiftyAtMostAndTheFirstWhateverTheTime) {
  SpScreen s;
  for (int i = 0; i < 60; ++i) s.tree.add_element(s.root, sp_el(ControlType::Button));
  auto walker = *s.tree.control_view_walker();
  const auto root = *s.tree.element_from_window(s.window);
  EXPECT_EQ(children_before_deadline(*walker, root, s.clock.steady_now(), s.clock).size(), 50u);
  EXPECT_EQ(children_before_deadline(*walker, root, s.clock.steady_now() - 1ns, s.clock).size(), 1u);
}

TEST(TruncateBytes60, CutAtACharacterWithAnEllipsis) {
  EXPECT_EQ(truncate_bytes_60(std::string(60, 'a')), std::string(60, 'a'));
  std::string accented;
  for (int i = 0; i < 31; ++i) accented += "\u00E9";
  EXPECT_EQ(truncate_bytes_60(accented), accented.substr(0, 60) + "\u2026");
  EXPECT_EQ(truncate_bytes_60("a" + accented), "a" + accented.substr(0, 58) + "\u2026");
}

// A chat window: the focused message box sits in a pane next to a header.
struct FfScreen : SpScreen {
  FakeAccessibilityTree::NodeId pane = tree.add_element(root, sp_el(ControlType::Pane, "Messages"));
  FakeAccessibilityTree::NodeId box = tree.add_element(pane, sp_el(ControlType::Edit, "Message"));

  std::optional<std::string> describe() {
    tree.set_focus(box);
    return describe_focused_field(tree, desktop, window, clock);
  }
};

TEST(DescribeFocusedField, ConversationNameFromANearbyElement) {
  FfScreen s;
  s.tree.add_element(s.pane, sp_el(ControlType::Text, "Conversation with Ada Lovelace"));
  EXPECT_EQ(s.describe(), "conversation with Ada Lovelace");
}

TEST(DescribeFocusedField, OverlongPartyIsPassedOver) {
  FfScreen s;
  s.tree.add_element(s.pane, sp_el(ControlType::Text, "conversation with " + std::string(61, 'x')));
  s.tree.add_element(s.root, sp_el(ControlType::Text, "CONVERSATION WITH  Grace "));
  EXPECT_EQ(s.describe(), "conversation with Grace");
}

TEST(DescribeFocusedField, FocusPathSkipsEmptyOverlongAndRepeatedNames) {
  FfScreen s;
  const auto inner = s.tree.add_element(s.box, sp_el(ControlType::Group, "  "));
  const auto a = s.tree.add_element(inner, sp_el(ControlType::Group, std::string(81, 'n')));
  const auto b = s.tree.add_element(a, sp_el(ControlType::Group, "MESSAGE"));
  const auto focused = s.tree.add_element(b, sp_el(ControlType::Edit, "Reply"));
  s.tree.set_focus(focused);
  EXPECT_EQ(describe_focused_field(s.tree, s.desktop, s.window, s.clock), "Reply \u203A MESSAGE \u203A Messages");
}

TEST(DescribeFocusedField, BudgetOf250MillisecondsAtItsDeadlineAndOneTickPast) {
  // One slow walker request spends the whole budget before the search starts.
  for (const auto cost : {std::chrono::nanoseconds(250ms), 250ms + 1ns}) {
    FfScreen s;
    s.tree.add_element(s.pane, sp_el(ControlType::Text, "Conversation with Ada"));
    s.tree.cost(FakeA11yCall::ControlWalker, cost);
    const auto described = s.describe();
    if (cost == 250ms) {
      EXPECT_EQ(described, "conversation with Ada");
    } else {
      EXPECT_EQ(described, std::nullopt);
    }
  }
}

TEST(IsFocusHelpful, ChromeOtherWindowsAndWindowlessElements) {
  SpScreen s;
  const platform::WindowId dialog = s.desktop.add_window({.rect = {900, 900, 1000, 1000}});
  const platform::WindowId child = s.desktop.add_child(s.window, {});
  auto menu = sp_el(ControlType::MenuItem, "File");
  auto in_dialog = sp_el(ControlType::Edit);
  in_dialog.properties[Property::NativeWindow] = dialog;
  auto in_child = sp_el(ControlType::Edit);
  in_child.properties[Property::NativeWindow] = child;
  auto windowless_over = sp_el(ControlType::Edit);
  windowless_over.properties[Property::BoundingRectangle] = platform::ScreenRect{10, 10, 30, 30};
  auto windowless_empty = sp_el(ControlType::Edit);
  windowless_empty.properties[Property::BoundingRectangle] = platform::ScreenRect{10, 10, 10, 30};
  struct Case {
    FakeElementSetup setup;
    bool under_window_root;
    bool helpful;
  };
  const Case cases[] = {
      {menu, true, false},
      {in_dialog, false, false},
      {in_child, false, true},
      {sp_el(ControlType::Edit), true, true},  // an ancestor's handle
      {windowless_over, false, true},
      {windowless_empty, false, false},
  };
  auto walker = *s.tree.control_view_walker();
  for (const auto& c : cases) {
    const auto node = c.under_window_root ? s.tree.add_element(s.root, c.setup) : s.tree.add_root(0x999, c.setup);
    s.tree.set_focus(node);
    EXPECT_EQ(is_focus_helpful(*walker, *s.tree.focused_element(), s.window, s.desktop), c.helpful);
  }
}

}  // namespace
}  // namespace vantlecor::capture::uia::test
