// The element walk and row arrangement on the scripted tree with virtual time: which
// elements give items, covering rectangles, password masking, focus marking, dotted
// identifiers, the clip, the time, node, depth and length limits (each at its limit and one
// tick past), and the arrangement of items into rows within the byte limit.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "capture/uia/arrange_rows.h"
#include "capture/uia/element_walk.h"
#include "capture/uia/masked_fields.h"
#include "capture/uia/walk_context.h"
#include "support/fake_accessibility.h"

namespace vantlecor::capture::uia::test {
namespace {

using platform::ControlType;
using platform::Property;
using platform::ScreenRect;
using vantlecor::test::FakeA11yCall;
using vantlecor::test::FakeAccessibilityTree;
using vantlecor::test::FakeElementSetup;
using vantlecor::test::FakeTextSetup;
using namespace std::chrono_literals;

constexpr platform::WindowId kEwWindow = 0x61;

FakeElementSetup ew_el(ControlType type, std::optional<std::string> name = std::nullopt,
                       ScreenRect rect = {0, 0, 100, 20}) {
  return vantlecor::test::fake_element(type, std::move(name), rect);
}

// A window whose root is a pane; the test adds the elements below it.
struct EwScreen {
  base::ManualClock clock;
  FakeAccessibilityTree tree{&clock};
  FakeAccessibilityTree::NodeId root = tree.add_root(kEwWindow, ew_el(ControlType::Pane, {}, {0, 0, 800, 600}));

  WalkResult walk(WalkLimits limits = kStepwiseWalkLimits, std::optional<FocusProbe> probe = std::nullopt,
                  ScreenRect clip = {0, 0, 800, 600}) {
    auto walker = *tree.content_view_walker();
    const auto cache = *build_walk_cache_request(tree);
    auto start_element = *tree.element_from_window(kEwWindow);
    return walk_elements(*walker, start_element, cache, WalkInputs{clip, clock.steady_now(), limits, probe}, clock);
  }
};

std::vector<std::string> ew_texts(const WalkResult& result) {
  std::vector<std::string> out;
  for (const auto& item : result.items) out.push_back(item.text);
  return out;
}

FocusProbe ew_probe() {
  FocusProbe probe;
  probe.probed = true;
  return probe;
}

TEST(ElementWalk, TextPatternAndPasswordItemsCoverTheirDescendants) {
  EwScreen s;
  auto doc = ew_el(ControlType::Document, "doc", {0, 0, 400, 300});
  doc.text = FakeTextSetup{"Body text", {{0, 9}}, {}, {}};
  const auto d = s.tree.add_element(s.root, doc);
  s.tree.add_element(d, ew_el(ControlType::Text, "inner", {10, 10, 50, 20}));
  auto pw = ew_el(ControlType::Edit, "secret", {500, 0, 600, 20});
  pw.properties[Property::IsPassword] = true;
  const auto p = s.tree.add_element(s.root, pw);
  s.tree.add_element(p, ew_el(ControlType::Text, "inside pw", {510, 2, 590, 18}));
  const auto list = s.tree.add_element(s.root, ew_el(ControlType::List, "list", {0, 300, 400, 600}));
  s.tree.add_element(list, ew_el(ControlType::ListItem, "first", {0, 300, 400, 320}));
  s.tree.add_element(list, ew_el(ControlType::ListItem, "second", {0, 320, 400, 340}));

  reset_masked_fields_seen();
  const auto result = s.walk();
  EXPECT_EQ(ew_texts(result), (std::vector<std::string>{"Body text", "[REDACTED:PW]", "first", "second"}));
  EXPECT_EQ(result.nodes, 8u);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(masked_fields_seen(), 1u);
}

TEST(ElementWalk, NamesAndValues) {
  struct Case {
    std::string name;
    std::optional<std::string> value;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"1.2.3", std::nullopt, {}},        {"com.example.app", "typed", {"typed"}},
      {"file.tar.gz", std::nullopt, {}},  {"v1.2 beta.3", std::nullopt, {"v1.2 beta.3"}},
      {"Search", "Search", {"Search"}},   {"Search", "cats", {"Search", "cats"}},
      {"", "only value", {"only value"}}, {"a \u27EAb\u27EB", std::nullopt, {"a \u27E8b\u27E9"}},
  };
  for (const auto& c : cases) {
    EwScreen s;
    auto edit = ew_el(ControlType::Edit, c.name);
    if (c.value) edit.properties[Property::Value] = *c.value;
    s.tree.add_element(s.root, edit);
    EXPECT_EQ(ew_texts(s.walk()), c.items) << c.name;
  }
}

TEST(ElementWalk, FocusMarking) {
  const std::string start(kCursorFieldStart);
  const std::string end(kCursorFieldEnd);
  struct Case {
    std::optional<std::string> name;
    std::optional<std::string> value;
    bool with_probe;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, true, {start + " (empty \u2014 the user is about to type here) " + end}},
      {std::nullopt, std::nullopt, false, {}},
      {"To", "ada@example.org", true, {start + " To " + end, "ada@example.org"}},
      {std::nullopt, "draft", true, {start + " draft " + end}},
  };
  for (const auto& c : cases) {
    EwScreen s;
    auto edit = ew_el(ControlType::Edit, c.name);
    if (c.value) edit.properties[Property::Value] = *c.value;
    edit.properties[Property::HasKeyboardFocus] = true;
    s.tree.add_element(s.root, edit);
    EXPECT_EQ(ew_texts(s.walk(kStepwiseWalkLimits, c.with_probe ? std::optional(ew_probe()) : std::nullopt)), c.items);
  }
}

TEST(ElementWalk, FocusedTextFieldEnclosedUpTo240CharactersElseCaretMarked) {
  for (const std::size_t length : {240u, 241u}) {
    EwScreen s;
    const std::string text(length, 'x');
    auto edit = ew_el(ControlType::Edit);
    edit.text = FakeTextSetup{text, {{0, length}}, {{5, 5}}, {}};
    edit.properties[Property::HasKeyboardFocus] = true;
    s.tree.add_element(s.root, edit);
    const auto items = ew_texts(s.walk(kStepwiseWalkLimits, ew_probe()));
    ASSERT_EQ(items.size(), 1u);
    const std::string expected = length == 240
                                     ? std::string(kCursorFieldStart) + " " + text + " " + std::string(kCursorFieldEnd)
                                     : mark_cursor_in_text(text, 5);
    EXPECT_EQ(items[0], expected);
  }
}

TEST(ElementWalk, OffscreenAndEmptyRectanglesGiveNothingButChildrenAreVisited) {
  EwScreen s;
  const auto off = s.tree.add_element(s.root, ew_el(ControlType::Text, "off", {900, 0, 950, 20}));
  s.tree.add_element(off, ew_el(ControlType::Text, "child of off", {10, 0, 50, 20}));
  const auto empty = s.tree.add_element(s.root, ew_el(ControlType::Text, "empty", {10, 10, 10, 30}));
  s.tree.add_element(empty, ew_el(ControlType::Text, "child of empty", {10, 40, 50, 60}));
  EXPECT_EQ(ew_texts(s.walk()), (std::vector<std::string>{"child of off", "child of empty"}));
}

TEST(ElementWalk, TimeBudgetAtItsLimitAndOneTickPast) {
  // Each step to a next sibling costs 150 ms; the third child is reached at 300 ms.
  for (const auto budget : {300ms + 1ns, std::chrono::nanoseconds(300ms)}) {
    EwScreen s;
    for (int i = 0; i < 3; ++i) s.tree.add_element(s.root, ew_el(ControlType::Text, "t" + std::to_string(i)));
    s.tree.cost(FakeA11yCall::NextSibling, 150ms);
    const auto result = s.walk({budget, 30, 4294967295u});
    const bool reached = budget == 300ms;
    EXPECT_EQ(result.timed_out, reached);
    EXPECT_EQ(result.items.size(), reached ? 2u : 3u);
  }
}

TEST(ElementWalk, OneSlowCallOverrunsTheBudgetUntilTheNextCheck) {
  EwScreen s;
  s.tree.add_element(s.root, ew_el(ControlType::Text, "slow"));
  s.tree.add_element(s.root, ew_el(ControlType::Text, "never"));
  s.tree.cost(FakeA11yCall::FirstChild, 2s);
  const auto result = s.walk({500ms, 30, 4294967295u});
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.nodes, 1u);  // the slow child is not counted: the budget is checked on entry
  EXPECT_TRUE(result.items.empty());
}

TEST(ElementWalk, NodeCapDepthAndLengthLimits) {
  {
    EwScreen s;
    for (int i = 0; i < 4; ++i) s.tree.add_element(s.root, ew_el(ControlType::Text, "n" + std::to_string(i)));
    const auto capped = s.walk({500ms, 30, 3});
    EXPECT_EQ(capped.nodes, 3u);
    EXPECT_TRUE(capped.timed_out);
    EXPECT_EQ(ew_texts(capped), (std::vector<std::string>{"n0", "n1"}));
    // The cap is checked before every next sibling, even when none is left.
    const auto at_cap = s.walk({500ms, 30, 5});
    EXPECT_EQ(at_cap.nodes, 5u);
    EXPECT_TRUE(at_cap.timed_out);
    EXPECT_EQ(at_cap.items.size(), 4u);
    EXPECT_FALSE(s.walk({500ms, 30, 6}).timed_out);
  }
  {
    EwScreen s;
    auto parent = s.root;
    for (int depth = 1; depth <= 4; ++depth) {
      parent = s.tree.add_element(parent, ew_el(ControlType::Text, "d" + std::to_string(depth)));
    }
    EXPECT_EQ(ew_texts(s.walk({500ms, 3, 60})), (std::vector<std::string>{"d1", "d2", "d3"}));
  }
  {
    // 31999 bytes collected still lets the next element in; 32000 stops the walk quietly.
    for (const std::size_t first : {31999u, 32000u}) {
      EwScreen s;
      s.tree.add_element(s.root, ew_el(ControlType::Text, std::string(first, 'a')));
      s.tree.add_element(s.root, ew_el(ControlType::Text, "next"));
      const auto result = s.walk();
      EXPECT_EQ(result.items.size(), first == 31999 ? 2u : 1u);
      EXPECT_FALSE(result.timed_out);
    }
  }
}

WalkItem ew_item(std::string text, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  return {std::move(text), left, top, right, bottom};
}

TEST(ArrangeRows, RowsTopToBottomItemsLeftToRight) {
  EXPECT_EQ(arrange_rows({}), "");
  EXPECT_EQ(
      arrange_rows({ew_item("c", 300, 10, 350, 30), ew_item("a", 100, 12, 150, 32), ew_item("b", 200, 11, 250, 31)}),
      "a\tb\tc");
  // The second item's centre (45) lies below the first row's bottom (30).
  EXPECT_EQ(arrange_rows({ew_item("top", 0, 10, 50, 30), ew_item("below", 100, 35, 150, 55)}), "top\nbelow");
  // A tall item widens its row; equal neighbours in a row are written once.
  EXPECT_EQ(arrange_rows({ew_item("tall", 0, 0, 10, 100), ew_item("x", 20, 40, 30, 60), ew_item("x", 40, 40, 50, 60),
                          ew_item("y", 60, 40, 70, 60), ew_item("x", 80, 40, 90, 60)}),
            "tall\tx\ty\tx");
}

TEST(ArrangeRows, NeverMoreThanTheLimitNorASplitCharacter) {
  std::mt19937 random(37);
  const std::string pieces[] = {"a", "\u00E9", "\u20AC", "\U0001F600"};
  for (int round = 0; round < 200; ++round) {
    std::vector<WalkItem> items;
    const int count = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      std::string text;
      const std::size_t length = 1 + random() % 9000;
      for (std::size_t k = 0; k < length; ++k) text += pieces[random() % 4];
      const auto top = static_cast<std::int32_t>(random() % 1080);
      const auto left = static_cast<std::int32_t>(random() % 1920);
      items.push_back(ew_item(std::move(text), left, top, left + 40, top + 20));
    }
    const std::string out = arrange_rows(std::move(items));
    EXPECT_LE(out.size(), kArrangedMaxBytes);
    EXPECT_TRUE(base::is_valid_utf8(out)) << "round " << round;
  }
}

}  // namespace
}  // namespace vantlecor::capture::uia::test
