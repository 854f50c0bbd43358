// The accessible-object walk on the scripted page objects: repeated and contained labels,
// object characters, the cursor-field block by identity and by unique id (with its check
// limit), the field text's children and siblings, and the depth, node, byte and time limits.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "capture/ia2/ia2_reader.h"
#include "capture/types.h"
#include "support/fake_accessibility.h"

namespace vantlecor::capture::ia2::test {
namespace {

using vantlecor::test::FakeA11yCall;
using vantlecor::test::FakeAccessibilityTree;
using vantlecor::test::FakeAccessibleSetup;
using NodeId = FakeAccessibilityTree::NodeId;
using namespace std::chrono_literals;

constexpr platform::WindowId kIaWindow = 0x81;

FakeAccessibleSetup ia_named(std::string name) {
  FakeAccessibleSetup setup;
  setup.name = std::move(name);
  return setup;
}

FakeAccessibleSetup ia_text(std::string text) {
  FakeAccessibleSetup setup;
  setup.text = std::move(text);
  return setup;
}

struct IaPage {
  base::ManualClock clock;
  FakeAccessibilityTree tree{&clock};
  NodeId root = tree.add_accessible_root(kIaWindow, {});

  Ia2WalkState walk(Ia2FocusTarget focus = {}) {
    Ia2WalkState state;
    state.start = clock.steady_now();
    state.focus = focus;
    ia2_walk(**tree.accessible_object_from_window(kIaWindow), state, 0, clock);
    return state;
  }
  platform::AccessibleRef object(NodeId node) {
    // The fake's identity is the node number plus one; find the object by walking from the root.
    return find(**tree.accessible_object_from_window(kIaWindow), node);
  }

 private:
  platform::AccessibleRef find(platform::AccessibleObject& from, NodeId node) {
    const auto count = *from.child_count();
    for (std::int32_t n = 1; n <= count; ++n) {
      auto child = *from.child(n);
      if (!child) continue;
      if (*(*child)->identity() == node + 1) return *child;
      if (auto hit = find(**child, node)) return hit;
    }
    return nullptr;
  }
};

TEST(Ia2Walk, RepeatedAndContainedLabelsWrittenOnce) {
  IaPage page;
  const auto link = page.tree.add_accessible(page.root, ia_named("Contact"));
  page.tree.add_accessible(link, ia_text("Contact"));
  const auto item = page.tree.add_accessible(page.root, ia_named("Ada Lovelace wrote: see you at noon"));
  page.tree.add_accessible(item, ia_text("Ada Lovelace"));
  page.tree.add_accessible(item, ia_text("see you at noon"));
  for (int i = 0; i < 3; ++i) page.tree.add_accessible(page.root, ia_text("|"));
  page.tree.add_accessible(page.root, ia_text("\uFFFC\uFFFC"));
  page.tree.add_accessible(page.root, ia_text(" two\uFFFCparts "));
  const auto state = page.walk();
  EXPECT_EQ(state.text, "Contact\nAda Lovelace wrote: see you at noon\n|\n|\n|\ntwoparts");
  EXPECT_EQ(state.nodes, 11u);
}

TEST(Ia2Walk, CursorBlockWhereTheIdentityMatchesOnce) {
  IaPage page;
  page.tree.add_accessible(page.root, ia_named("Header"));
  const auto field = page.tree.add_accessible(page.root, ia_text("draft \u27EAreply\u27EB"));
  page.tree.add_accessible(page.root, ia_named("Footer"));
  Ia2FocusTarget target;
  target.identity = field + 1;
  const auto state = page.walk(target);
  EXPECT_EQ(state.text, "Header\n" + std::string(kCursorFieldStart) + " draft \u27E8reply\u27E9 " +
                            std::string(kCursorFieldEnd) + "\n\nFooter");
  EXPECT_TRUE(state.focus.cursor_written);
}

TEST(Ia2Walk, EmptyFocusedFieldGetsThePlaceholder) {
  IaPage page;
  const auto field = page.tree.add_accessible(page.root, {});
  Ia2FocusTarget target;
  target.unique_id = 7;
  page.tree.add_accessible(page.root, {});
  auto setup = FakeAccessibleSetup{};
  setup.unique_id = 7;
  page.tree.add_accessible(field, setup);
  const auto state = page.walk(target);
  EXPECT_EQ(state.text, std::string(kCursorFieldStart) + " (empty \u2014 the user is about to type here) " +
                            std::string(kCursorFieldEnd) + "\n");
}

TEST(Ia2Walk, UniqueIdChecksStopAfter1500) {
  for (const int before : {1499, 1500}) {
    IaPage page;
    FakeAccessibleSetup plain;
    plain.unique_id = 1;
    for (int i = 0; i < before - 1; ++i) page.tree.add_accessible(page.root, plain);  // the root is checked too
    FakeAccessibleSetup focused;
    focused.unique_id = 99;
    focused.text = "typed";
    page.tree.add_accessible(page.root, focused);
    Ia2FocusTarget target;
    target.unique_id = 99;
    const auto state = page.walk(target);
    EXPECT_EQ(state.focus.cursor_written, before == 1499) << before;
    EXPECT_EQ(page.tree.calls(FakeA11yCall::UniqueId), std::min(before + 1, 1500));
  }
}

TEST(Ia2FieldText, OwnTextThenChildrenThenSiblings) {
  IaPage page;
  const auto own = page.tree.add_accessible(page.root, ia_text(" a\uFFFCb "));
  EXPECT_EQ(ia2_field_text(*page.object(own)), "a b");

  const auto parent = page.tree.add_accessible(page.root, {});
  for (int i = 1; i <= 12; ++i) page.tree.add_accessible(parent, ia_named("c" + std::to_string(i)));
  EXPECT_EQ(ia2_field_text(*page.object(parent)), "c1 c2 c3 c4 c5 c6 c7 c8");

  const auto eight = page.tree.add_accessible(page.root, {});
  const auto lonely = page.tree.add_accessible(eight, {});
  page.tree.add_accessible(lonely, {});  // a child without text sends the read to the siblings
  for (int i = 0; i < 7; ++i) page.tree.add_accessible(eight, ia_text(i == 3 ? "sibling" : ""));
  EXPECT_EQ(ia2_field_text(*page.object(lonely)), "sibling");

  const auto nine = page.tree.add_accessible(page.root, {});
  const auto crowded = page.tree.add_accessible(nine, {});
  page.tree.add_accessible(crowded, {});
  for (int i = 0; i < 8; ++i) page.tree.add_accessible(nine, ia_text(""));
  EXPECT_FALSE(ia2_field_text(*page.object(crowded)));
}

TEST(Ia2Walk, DepthNodeAndByteLimits) {
  {
    IaPage page;
    NodeId parent = page.root;
    for (int depth = 1; depth <= 62; ++depth)
      parent = page.tree.add_accessible(parent, ia_text("d" + std::to_string(depth)));
    const auto state = page.walk();
    EXPECT_EQ(state.nodes, 61u);  // depths 0 to 60
    EXPECT_TRUE(state.text.ends_with("\nd60"));
  }
  {
    IaPage page;
    for (int i = 0; i < 50000; ++i) page.tree.add_accessible(page.root, {});
    EXPECT_EQ(page.walk().nodes, 50000u);
  }
  {
    IaPage page;
    std::string big;
    for (int i = 0; i < 170000; ++i) big += "\u20AC";  // 510000 bytes
    page.tree.add_accessible(page.root, ia_text(big));
    page.tree.add_accessible(page.root, ia_text(big + "x"));
    page.tree.add_accessible(page.root, ia_text("never"));
    const auto state = page.walk();
    EXPECT_LE(state.text.size(), kIa2MaxBytes);
    EXPECT_GE(state.text.size(), kIa2MaxBytes - 3);
    EXPECT_TRUE(base::is_valid_utf8(state.text));
    EXPECT_EQ(state.nodes, 4u);  // 511999 bytes: the last object is still visited, its text cut to nothing
    EXPECT_EQ(state.text.find("never"), std::string::npos);
  }
}

TEST(Ia2Walk, StopsOnceFiveSecondsHavePassed) {
  for (const auto cost : {std::chrono::nanoseconds(2500ms) - 1ns, std::chrono::nanoseconds(2500ms)}) {
    IaPage page;
    for (int i = 0; i < 3; ++i) page.tree.add_accessible(page.root, ia_text("t" + std::to_string(i)));
    page.tree.cost(FakeA11yCall::AccChild, cost);  // the second child is reached at 2 x cost
    const auto state = page.walk();
    EXPECT_EQ(state.text, cost < 2500ms ? "t0\nt1" : "t0") << cost.count();
  }
}

TEST(AccessibleObjectError, NamesTheCall) {
  EXPECT_EQ(accessible_object_error(base::Error("Access is denied.")), "AccessibleObjectFromWindow: Access is denied.");
}

}  // namespace
}  // namespace vantlecor::capture::ia2::test
