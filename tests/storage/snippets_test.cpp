#include "storage/snippets.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "storage_test_support.h"

namespace vantlecor::storage {
namespace {

const std::string kMark = "\u2026";

// 1000 ASCII characters, each its own index's last digit.
std::string digits1000() {
  std::string out;
  for (int i = 0; i < 1000; ++i) out += static_cast<char>('0' + i % 10);
  return out;
}

std::size_t char_total(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(QueryFocusPosition, WeighsRareTermsAndPrefersTheEarliestBestStart) {
  const std::string alphas = test::repeat("alpha ", 9) + test::repeat("x", 40) + "beta alpha";  // alpha x10, beta once
  const std::size_t beta = alphas.find("beta");
  const std::string many = test::repeat("aa ", 70) + "bb";  // only the first 64 "aa" count
  struct Case {
    std::string name, text, query;
    std::size_t window;
    std::optional<std::size_t> expected;
  };
  const std::vector<Case> cases = {
      {"only stop words and single letters", "the cat sat", "what is a", 100, std::nullopt},
      {"single hit, any window", "the cat sat", "Cat?", 0, 4},
      {"single hit, wide window", "the cat sat", "Cat?", 1000, 4},
      {"no term occurs", "the cat sat", "dog", 100, std::nullopt},
      {"a window over both terms starts at the first hit", alphas, "alpha beta", 1000, 0},
      {"the rare term outweighs the common one", alphas, "alpha beta", 0, beta},
      {"both terms beat the rare one alone", "beta " + test::repeat("alpha ", 10), "alpha beta", 6, 0},
      {"ties keep the earliest", "cat dog cat dog", "cat dog", 4, 0},
      {"hits past the 64th are not counted", many, "aa bb", 10, many.find("bb")},
      {"a term given twice counts twice", "one two", "two two one", 0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(query_focus_position(c.text, c.query, c.window), c.expected);
  }
}

// The hit is found in a lower-cased copy; the offset names the same place in the text given.
TEST(QueryFocusPosition, OffsetsNameTheTextGivenWhenLowerCasingChangesLengths) {
  struct Case {
    std::string text, query;
    std::optional<std::size_t> expected;
  };
  const std::vector<Case> cases = {
      {"\u0130stanbul cat", "cat", 10},       // "İ" lower-cases to 3 bytes from 2
      {"\u212A cat", "CAT", 4},               // the Kelvin sign lower-cases to 1 byte from 3
      {"\u0130stanbul", "\u0130STANBUL", 2},  // the term is "stanbul": U+0307 separates
      {"x \u212A\u212A", "KK", 2},            // a hit on a changed character starts at it
      {"ΟΔΟΣ ΟΔΟΣ", "ΟΔΟΣ", 0},               // final sigma in both text and query
      {"ΟΔΟΣ", "οδοσ", std::nullopt},         // a medial sigma is another letter
      {"Grüße aus Köln", "KÖLN", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(query_focus_position(c.text, c.query, 50), c.expected);
  }
}

TEST(SnippetAround, KeepsAThirdOfTheBudgetBeforeTheOffset) {
  const std::string text = digits1000();
  const std::string accents = test::repeat("é", 10);
  struct Case {
    std::string name, text;
    std::size_t offset, max_chars;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"fits whole", text.substr(0, 100), 50, 100, text.substr(0, 100)},
      {"middle", text, 500, 300, kMark + text.substr(400, 300) + kMark},
      {"near the start", text, 30, 300, text.substr(0, 230) + kMark},
      {"lead exactly the budget's third", text, 100, 300, text.substr(0, 300) + kMark},
      {"near the end", text, 990, 300, kMark + text.substr(890)},
      {"past the end", text, 5000, 300, kMark + text.substr(900)},
      {"two-byte characters", accents, 10, 6, kMark + test::repeat("é", 6) + kMark},
      {"empty budget", text, 500, 0, kMark + kMark},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(snippet_around(c.text, c.offset, c.max_chars), c.expected);
    EXPECT_EQ(excerpt_around_offset(c.text, c.offset, c.max_chars), c.expected);
  }
}

TEST(ExcerptAroundQuery, CutsAroundTheFirstMatchOrKeepsTheHead) {
  struct Case {
    std::string name, text, query;
    std::size_t max_chars;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"short text unchanged", "  Hi  ", "zz", 6, "  Hi  "},
      {"match, trimmed and any case", "xxxxxxxxxxKEYyyyyyyyyy", "  key\t", 6, kMark + "xxKEYy" + kMark},
      {"first of several matches", "key and key and key", "KEY", 6, "key " + kMark},
      {"longer lower case before the match", test::repeat("\u0130", 10) + "KEYyyyyyyyyy", "key", 6,
       kMark + "\u0130\u0130KEYy" + kMark},
      {"shorter lower case before the match", test::repeat("\u212A", 10) + "KEYyyyyyyyyy", "key", 6,
       kMark + "\u212A\u212AKEYy" + kMark},
      {"final sigma", "Η ΟΔΟΣ ΕΙΝΑΙ ΜΑΚΡΙΑ", "οδος", 6, "Η ΟΔΟΣ" + kMark},
      {"no match keeps the head bytes", "abcdefghij", "zz", 4, "abcd" + kMark},
      {"blank query keeps the head", "abcdefghij", " \u3000 ", 4, "abcd" + kMark},
      {"head cut back to a character", test::repeat("é", 5), "", 3, "é" + kMark},
      {"empty budget, no match", "abc", "z", 0, kMark},
      {"empty budget, a match", "abc", "b", 0, kMark + kMark},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(excerpt_around_query(c.text, c.query, c.max_chars), c.expected);
  }
}

TEST(EvidenceSnippet, CutsAroundTheFocusWordsThenTheWholeFocusThenKeepsTheHead) {
  const std::string filler = test::repeat("x", 40);
  struct Case {
    std::string name, text, focus;
    std::size_t budget;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"at the budget, whole", test::repeat("é", 12), "zz", 12, test::repeat("é", 12)},
      {"one past the budget, cut", test::repeat("é", 13), "zz", 12, test::repeat("é", 12) + kMark},
      {"around the focus words", filler + " Q3 BUDGET " + filler, "the q3 budget?", 15,
       kMark + "xxxx Q3 BUDGET " + kMark},
      {"the window holding both words wins", "budget " + filler + " budget plan " + filler, "budget plan", 16,
       kMark + "xxxx budget plan" + kMark},
      {"the whole focus when it has no words", filler + " a b " + filler, "A B", 9, kMark + "xx a b xx" + kMark},
      {"neither: the head", filler + "yy", "nothing here", 5, "xxxxx" + kMark},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(evidence_snippet(c.text, c.focus, c.budget), c.expected);
  }
}

TEST(QueryFocusPosition, OnlyTheFirst64WordsScore) {
  // 63 words that never occur, then "beta" (the 64th) and "gamma" (the 65th).
  std::string question;
  for (int i = 0; i < 63; ++i) question += "absent" + std::string(1, static_cast<char>('a' + i % 26)) +
                                           std::string(1, static_cast<char>('a' + i / 26)) + " ";
  question += "beta gamma";
  const std::string text = "gamma " + test::repeat("x", 300) + " beta";
  // A start holding only the 65th word scores nothing: the 64th word's start wins.
  EXPECT_EQ(query_focus_position(text, question, 50), std::optional<std::size_t>(text.size() - 4));
}

TEST(FocusedExcerpt, TheDensestWordsThenTheWholeQuestionThenTheFirstBytes) {
  const std::string filler = test::repeat("x", 40);
  struct Case {
    std::string name, text, question;
    std::size_t budget;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"at the budget, whole", test::repeat("é", 12), "zz", 12, test::repeat("é", 12)},
      {"around the question's words", filler + " Q3 BUDGET " + filler, "what is the q3 budget?", 15,
       kMark + "xxxx Q3 BUDGET " + kMark},
      {"the whole question when it has no words", filler + " a b " + filler, "A B", 9, kMark + "xx a b xx" + kMark},
      // Neither: the first `budget` bytes, cut back to a character boundary.
      {"neither: the first bytes", test::repeat("é", 13), "zz", 12, test::repeat("é", 6) + kMark},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(focused_excerpt(c.text, c.question, c.budget), c.expected);
  }
}

// Over generated texts mixing characters of every width, including those whose lower case
// changes length, no offset or cut falls inside a character.
TEST(Snippets, NeverSplitACharacter) {
  const std::vector<std::string> alphabet = {"a", "Z",      " ",          "é", "\u0130", "\u212A", "Σ",
                                             "ς", "\u65E5", "\U0001F600", "ß", "\u1E9E", "-",      "7"};
  std::mt19937 rng(20261217);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t length = pick(60);
    for (std::size_t i = 0; i < length; ++i) text += alphabet[pick(alphabet.size())];
    std::string query;
    for (std::size_t i = 0, n = 1 + pick(6); i < n; ++i) query += alphabet[pick(alphabet.size())];
    const std::size_t window = pick(30);
    const std::size_t budget = pick(40);
    SCOPED_TRACE(testing::Message() << "text " << text << " query " << query << " budget " << budget);

    const auto at = query_focus_position(text, query, window);
    if (at) {
      ASSERT_LE(*at, text.size());
      ASSERT_TRUE(*at == text.size() || (static_cast<unsigned char>(text[*at]) & 0xC0) != 0x80) << *at;
    }
    for (const std::string& cut :
         {snippet_around(text, at.value_or(0), budget), excerpt_around_query(text, query, budget)}) {
      ASSERT_TRUE(base::is_valid_utf8(cut)) << cut;
      ASSERT_LE(char_total(cut), budget + 2);
    }
  }
}

}  // namespace
}  // namespace vantlecor::storage
