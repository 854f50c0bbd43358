// TextPattern reads on the scripted tree: the visible-range join and its byte limit, the
// document-range fallback and the fragile-provider refusal, and caret offsets counted in
// characters across visible ranges.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "capture/uia/text_pattern.h"
#include "support/fake_accessibility.h"

namespace vantlecor::capture::uia::test {
namespace {

using vantlecor::test::FakeA11yCall;
using vantlecor::test::FakeAccessibilityTree;
using vantlecor::test::FakeElementSetup;
using vantlecor::test::FakeTextRangeSetup;
using vantlecor::test::FakeTextSetup;

constexpr platform::WindowId kTpWindow = 0x51;

platform::ElementRef tp_element(FakeAccessibilityTree& tree, FakeTextSetup text) {
  FakeElementSetup setup;
  setup.text = std::move(text);
  tree.add_root(kTpWindow, std::move(setup));
  return *tree.element_from_window(kTpWindow);
}

TEST(ReadTextPattern, JoinsVisibleRangesWithOneSpace) {
  FakeAccessibilityTree tree;
  auto element = tp_element(tree, {"Hello, world", {{0, 5}, {7, 12}}, {}, {}});
  const auto read = read_text_pattern(*element, false);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text, "Hello world");
  EXPECT_TRUE(read->from_visible_ranges);
  EXPECT_EQ(tree.calls(FakeA11yCall::DocumentRange), 0);
}

TEST(ReadTextPattern, FailedAndEmptyRangesAddNothing) {
  FakeAccessibilityTree tree;
  auto element = tp_element(tree, {"one two", {{0, 3}, {3, 3}, {4, 7, true}}, {}, {}});
  EXPECT_EQ(read_text_pattern(*element, false)->text, "one");
}

TEST(ReadTextPattern, DocumentRangeOnlyWhenVisibleRangesGiveNothingAndAllowed) {
  struct Case {
    std::vector<FakeTextRangeSetup> visible;
    bool skip_document;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{}, false, "abc"},
      {{{1, 1}, {2, 2}}, false, "abc"},
      {{{1, 1}}, true, std::nullopt},
      {{}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    FakeAccessibilityTree tree;
    auto element = tp_element(tree, {"abc", c.visible, {}, {}});
    const auto read = read_text_pattern(*element, c.skip_document);
    ASSERT_EQ(read.has_value(), c.expected.has_value());
    if (read) {
      EXPECT_EQ(read->text, *c.expected);
      EXPECT_FALSE(read->from_visible_ranges);
    }
    EXPECT_EQ(tree.calls(FakeA11yCall::DocumentRange), c.skip_document ? 0 : 1);
  }
}

TEST(ReadTextPattern, NoPatternOrFailedVisibleRanges) {
  FakeAccessibilityTree tree;
  tree.add_root(kTpWindow, {});
  EXPECT_FALSE(read_text_pattern(**tree.element_from_window(kTpWindow), false));

  FakeAccessibilityTree failing;
  auto element = tp_element(failing, {"abc", {{0, 3}}, {}, {}});
  failing.fail(FakeA11yCall::VisibleRanges, "provider gone");
  EXPECT_EQ(read_text_pattern(*element, false)->text, "abc");
  EXPECT_FALSE(read_text_pattern(*element, true));
}

TEST(ReadTextPattern, LongFirstRangeIsCutAtACharacterAndEndsTheJoin) {
  FakeAccessibilityTree tree;
  std::string document;
  for (int i = 0; i < 14000; ++i) document += "\u20AC";  // 3 bytes, one UTF-16 unit each
  document += "tail";
  auto element = tp_element(tree, {document, {{0, 14000}, {14000, 14004}}, {}, {}});
  const auto read = read_text_pattern(*element, false);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text.size(), 31998u);
  EXPECT_TRUE(base::is_valid_utf8(read->text));
  EXPECT_EQ(tree.calls(FakeA11yCall::RangeText), 1);
}

TEST(ReadTextPattern, GeneratedJoinsNeverSplitACharacter) {
  std::mt19937 random(105);
  const std::string pieces[] = {"a", "\u00E9", "\u20AC", "\U0001F600"};
  for (int round = 0; round < 100; ++round) {
    std::string document;
    std::vector<FakeTextRangeSetup> visible;
    std::size_t chars = 0;
    for (int range = 0; range < 4; ++range) {
      const std::size_t length = 1 + random() % 12000;
      for (std::size_t k = 0; k < length; ++k) document += pieces[random() % 4];
      visible.push_back({chars, chars + length});
      chars += length;
    }
    FakeAccessibilityTree tree;
    auto element = tp_element(tree, {document, visible, {}, {}});
    const auto read = read_text_pattern(*element, true);
    ASSERT_TRUE(read);
    EXPECT_LE(read->text.size(), kTextPatternMaxBytes);
    EXPECT_TRUE(base::is_valid_utf8(read->text)) << "round " << round;
  }
}

TEST(CaretOffset, CountsCharactersAcrossVisibleRanges) {
  struct Case {
    std::vector<FakeTextRangeSetup> visible;
    std::size_t caret;
    std::optional<std::size_t> offset;
  };
  // "ab cd": the ranges "ab" and "cd", joined with one space.
  const Case cases[] = {
      {{{0, 2}, {3, 5}}, 4, 4},             // before the last letter: 2 + 1 + 1
      {{{0, 2}, {3, 5}}, 1, 1},             // inside the first range
      {{{0, 2}, {3, 5}}, 5, std::nullopt},  // at the end of the last range
      {{{1, 2}, {3, 5}}, 0, std::nullopt},  // before the first range
      {{{0, 2}, {2, 2}, {3, 5}}, 4, 4},     // an empty range adds no separator
  };
  for (const auto& c : cases) {
    FakeAccessibilityTree tree;
    auto element = tp_element(tree, {"ab cd", c.visible, {{c.caret, c.caret}}, {}});
    EXPECT_EQ(text_pattern_caret_offset(*element, {}), c.offset) << "caret " << c.caret;
  }
}

TEST(CaretOffset, FallsBackToTheProbeCentre) {
  FakeAccessibilityTree tree;
  auto element = tp_element(tree, {"ab cd", {{0, 2}, {3, 5}}, {}, 1});
  EXPECT_FALSE(text_pattern_caret_offset(*element, {}));
  FocusProbe probe;
  probe.has_centre = true;
  probe.centre = {10, 10};
  EXPECT_EQ(text_pattern_caret_offset(*element, probe), 1u);
}

TEST(CaretOffset, CountsCharactersNotBytes) {
  FakeAccessibilityTree tree;
  auto element = tp_element(tree, {"\u00E9t\u00E9 ok", {{0, 3}, {4, 6}}, {{5, 5}}, {}});
  EXPECT_EQ(text_pattern_caret_offset(*element, {}), 5u);
}

}  // namespace
}  // namespace vantlecor::capture::uia::test
