// Budgeted excerpts of long sources around their anchors and the question's words, and the
// sharing of a prompt's budget among its sources, on worked examples compared byte for byte.
#include "retrieval/evidence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "storage/snippets.h"

namespace vantlecor::retrieval {
namespace {

const std::string kMark = "\u2026";

// `length` characters of "abcdefghi " repeated: white space at every index ending in 9.
std::string tens(std::size_t length) {
  std::string out;
  for (std::size_t i = 0; i < length; ++i) out += "abcdefghi "[i % 10];
  return out;
}

// `length` characters of " abcdefg" repeated: white space at every index divisible by 8.
std::string eights(std::size_t length) {
  std::string out;
  for (std::size_t i = 0; i < length; ++i) out += " abcdefg"[i % 8];
  return out;
}

std::string placed(std::string text, std::size_t at, const std::string& piece) {
  return text.replace(at, piece.size(), piece);
}

TEST(MaterializeDocEvidence, ShortTextsComeBackWholeAndTheBudgetIsAtLeast200) {
  const std::string two_hundred = tens(199) + "z";
  EXPECT_EQ(materialize_doc_evidence("  " + two_hundred + "\n", {"abc"}, "budget", 150), two_hundred);
  const std::string exact = tens(499) + "z";
  EXPECT_EQ(materialize_doc_evidence(exact, {"abc"}, "budget", 500), exact) << "no ellipsis at exactly the budget";
  const std::string longer = materialize_doc_evidence(tens(201), {"cdefghi abc"}, "budget", 150);
  EXPECT_NE(longer, tens(201));
  EXPECT_LE(base::char_count(longer), 202u);
}

TEST(MaterializeDocEvidence, OneAnchorAtTheStartKeepsTheFirstWindowWithItsEndSnapped) {
  // Budget 1000 allows five windows, but there is one span: a window of 1000 characters centred
  // on [0, 50) loses the 475 that would lie before the text, ends at 525, and moves to the white
  // space at 528.
  const std::string anchor(50, 'Q');
  const std::string text = placed(eights(10000), 0, anchor);
  ASSERT_EQ(text.substr(525, 4), "efg ");
  EXPECT_EQ(materialize_doc_evidence(text, {anchor}, "budget", 1000), text.substr(0, 528) + kMark);
}

TEST(MaterializeDocEvidence, TwoNearAnchorsMergeIntoOneWindowOfAbout300Characters) {
  const std::string x(20, 'X');
  const std::string y(20, 'Y');
  const std::string text = placed(placed(tens(5000), 1000, x), 1100, y);
  // Windows 910..1110 and 1010..1210, snapped to 910..1129 and 1000..1219, merged.
  EXPECT_EQ(materialize_doc_evidence(text, {x, y}, "budget", 400), kMark + text.substr(910, 309) + kMark);
  // The anchors' order and repeats do not matter.
  EXPECT_EQ(materialize_doc_evidence(text, {y, x, "  " + x + " "}, "budget", 400),
            kMark + text.substr(910, 309) + kMark);
}

TEST(MaterializeDocEvidence, TheQuestionsWordsGetAWindowOnlyFarFromEveryAnchor) {
  const std::string x(20, 'X');
  const std::string near_text = placed(placed(tens(5000), 1000, x), 1100, "harbour");
  const std::string alone = materialize_doc_evidence(near_text, {x}, "zzz", 400);
  EXPECT_EQ(materialize_doc_evidence(near_text, {x}, "where is the harbour", 400), alone);

  const std::string far_text = placed(placed(tens(5000), 1000, x), 3000, "harbour");
  const std::string both = materialize_doc_evidence(far_text, {x}, "where is the harbour", 400);
  // Two windows of 200: one around the anchor, one around the word, each within its half.
  EXPECT_TRUE(both.starts_with(kMark)) << both;
  EXPECT_TRUE(both.ends_with(kMark)) << both;
  const auto join = both.find(" " + kMark + " ");
  ASSERT_NE(join, std::string::npos) << both;
  EXPECT_NE(both.substr(0, join).find(x), std::string::npos);
  EXPECT_NE(both.substr(join).find("harbour"), std::string::npos);
  EXPECT_LE(base::char_count(both), 400u + 5u);
}

TEST(MaterializeDocEvidence, WithoutAnAnchorFoundItIsTheQuestionFocusedExcerpt) {
  const std::string text = placed(tens(3000), 2000, "harbour");
  for (const std::vector<std::string>& anchors : {std::vector<std::string>{}, {"not in it", "  ", ""}}) {
    EXPECT_EQ(materialize_doc_evidence(text, anchors, "the harbour", 300), storage::focused_excerpt(text, "the harbour", 300));
  }
}

TEST(MaterializeDocEvidence, AnEmptyTextExcerptsItsLongestAnchor) {
  EXPECT_EQ(materialize_doc_evidence(" \n", {"abc", "wxyz"}, "q", 100), "wxyz");
  EXPECT_EQ(materialize_doc_evidence("", {"wxyz", " abc "}, "q", 100), "wxyz");
  EXPECT_EQ(materialize_doc_evidence("", {"abc", "def"}, "q", 100), "def") << "the last of equally long ones";
  EXPECT_EQ(materialize_doc_evidence("", {" ", ""}, "q", 100), "");
  EXPECT_EQ(materialize_doc_evidence("", {}, "q", 100), "");
  const std::string long_anchor = tens(1000);
  EXPECT_EQ(materialize_doc_evidence("", {long_anchor}, "zz", 300), storage::focused_excerpt(long_anchor, "zz", 300));
}

TEST(MaterializeDocEvidence, MoreSpansThanWindowsKeepTheEarliest) {
  // Budget 400: two windows; the third anchor (latest in the text) is left out.
  const std::string a(20, 'A'), b(20, 'B'), c(20, 'C');
  const std::string text = placed(placed(placed(tens(9000), 6000, c), 1000, a), 3000, b);
  const std::string out = materialize_doc_evidence(text, {c, b, a}, "zzz", 400);
  EXPECT_NE(out.find(a), std::string::npos);
  EXPECT_NE(out.find(b), std::string::npos);
  EXPECT_EQ(out.find(c), std::string::npos) << out;
}

TEST(MaterializeDocEvidence, WindowsSnapOnUnicodeWhiteSpaceAndNeverSplitACharacter) {
  // Characters of two and three bytes, separated by no-break and ideographic spaces.
  std::string half;
  for (int i = 0; i < 400; ++i) half += i % 9 == 8 ? (i % 2 == 0 ? "\u00A0" : "\u3000") : "\u00E9";
  const std::string text = half + "ANCHOR" + half;
  const std::string out = materialize_doc_evidence(text, {"ANCHOR"}, "zz", 200);
  EXPECT_TRUE(base::is_valid_utf8(out));
  EXPECT_NE(out.find("ANCHOR"), std::string::npos);
  EXPECT_LE(base::char_count(out), 202u);
}

TEST(SplitEvidenceBudget, SharesTheTotalAsTheShapeAsks) {
  struct Case {
    std::string name;
    QueryShape shape;
    std::size_t total;
    std::vector<std::size_t> sizes;
    std::vector<std::size_t> expected;
  };
  const std::vector<Case> cases = {
      {"no sources", QueryShape::single, 4000, {}, {}},
      {"broad over 20", QueryShape::broad, 6000, std::vector<std::size_t>(20, 5000), std::vector<std::size_t>(20, 300)},
      {"broad over one: two fifths", QueryShape::broad, 1000, {50}, {400}},
      {"broad, never below 200", QueryShape::broad, 300, std::vector<std::size_t>(5, 10), std::vector<std::size_t>(5, 200)},
      {"broad, never above 800", QueryShape::broad, 100000, {1, 2}, {800, 800}},
      {"single, the first takes the rest", QueryShape::single, 4000, {10000, 150, 3000}, {3600, 200, 200}},
      {"compound as single", QueryShape::compound, 4000, {10000, 150, 3000}, {3600, 200, 200}},
      {"up to each size, capped at 8000", QueryShape::single, 20000, {500, 9000, 10}, {500, 8000, 200}},
      {"a total below the reserve", QueryShape::single, 100, {1000, 1000}, {200, 200}},
      {"past 12 served sources the reserve is 328 each", QueryShape::single, 10000,
       std::vector<std::size_t>(30, 10000), [] {
         std::vector<std::size_t> b(30, 0);
         for (std::size_t i = 0; i < 25; ++i) b[i] = 200;
         b[0] = 200 + (10000 - 25 * 328);
         return b;
       }()},
      {"at most 12 sources for a small total", QueryShape::single, 5000, std::vector<std::size_t>(14, 300), [] {
         std::vector<std::size_t> b(14, 300);
         b[12] = b[13] = 0;
         return b;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_evidence_budget(c.shape, c.total, c.sizes), c.expected);
  }
}

}  // namespace
}  // namespace vantlecor::retrieval
