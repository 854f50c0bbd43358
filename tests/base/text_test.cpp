#include "base/text.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <vector>

namespace vantlecor::base {
namespace {

TEST(Text, TrimsEveryUnicodeWhiteSpace) {
  struct Case {
    std::string input;
    std::string trimmed;
  };
  const Case cases[] = {
      {"  plain\t\n", "plain"},
      {"\u3000ideographic space\u3000", "ideographic space"},
      {"\u00a0no-break\u00a0", "no-break"},
      {"\u2028line\u2029para\u2028", "line\u2029para"},
      {"\u0085\u1680\u2000\u200a\u202f\u205f x y \v\f\r", "x y"},
      {"\u200bzero-width is not white space\u200b", "\u200bzero-width is not white space\u200b"},
      {"\ufeffbom\ufeff", "\ufeffbom\ufeff"},
      {" \xff bad byte stays \xfe ", "\xff bad byte stays \xfe"},
      {" \u3000 ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.input), c.trimmed) << c.input;
}

TEST(Text, CollapsesEveryRunOfWhiteSpaceToOneSpace) {
  struct Case {
    std::string input;
    std::string collapsed;
  };
  const Case cases[] = {
      {"  Ada \u00a0\t Lovelace\n", "Ada Lovelace"},
      {"one\u2028two\u3000\u3000three", "one two three"},
      {"\u200bzero\u200bwidth", "\u200bzero\u200bwidth"},
      {"bad \xff  byte", "bad \xff byte"},
      {" \u00a0 ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(collapse_white_space(c.input), c.collapsed) << c.input;
  EXPECT_EQ(split_white_space("  Ada \u00a0\t Lovelace\n"), (std::vector<std::string_view>{"Ada", "Lovelace"}));
  EXPECT_TRUE(split_white_space(" \u3000 ").empty());
}

TEST(Text, FindsAlphabeticCharacters) {
  const std::pair<std::string, bool> cases[] = {
      {"+1 555 0100", false}, {"\u0661\u0662\u0663", false}, {"12ab", true}, {"\u674e", true},
      {"\u00c9", true},       {"\xff\xfe", false},           {"", false},
  };
  for (const auto& [text, alphabetic] : cases) EXPECT_EQ(has_alphabetic(text), alphabetic) << text;
}

TEST(Text, LowerCasesWithFullUnicodeMapping) {
  struct Case {
    std::string input;
    std::string lower;
  };
  const Case cases[] = {
      {"Hello WORLD", "hello world"},
      {"ÀÉÎÕÜ", "àéîõü"},
      {"\u0130stanbul", "i\u0307stanbul"},  // dotted capital I keeps its dot
      {"ΟΔΟΣ", "οδος"},                     // final sigma
      {"ДОБРЫЙ", "добрый"},
      {"ǅ", "ǆ"},
      {"A\xff"
       "B",
       "a\xff"
       "b"},  // ill-formed byte copied through
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.input), c.lower) << c.input;

  // Text of ASCII alone takes a shorter road; it must lower every byte as the full one does.
  std::string ascii;
  for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
  EXPECT_EQ(to_lower(ascii) + "\u00E9", to_lower(ascii + "\u00C9"));
}

TEST(Text, SplitsAtEveryCharacterThatIsNotAlphanumeric) {
  struct Case {
    std::string input;
    std::vector<std::string_view> pieces;
  };
  const Case cases[] = {
      {"INV-2024  total", {"INV", "2024", "", "total"}},
      {"naïve café", {"naïve", "café"}},
      {"x²½Ⅻ٣", {"x²½Ⅻ٣"}},                    // numbers of every category
      {"日本語テキスト", {"日本語テキスト"}},  // letters without case
      {"a\u0301b", {"a", "b"}},                // a combining accent is not alphabetic
      {"(x)", {"", "x", ""}},
      {"a\xff"
       "b",
       {"a", "b"}},  // an ill-formed byte separates
      {"", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_at_non_alphanumeric(c.input), c.pieces) << c.input;
}

// Offsets found in the lowered copy map back to the start of the source character that
// produced them, and text after a length change keeps its own offsets.
TEST(Text, LoweredTextMapsOffsetsBackToSourceCharacters) {
  struct Case {
    std::string source;
    std::string lowered;
    std::vector<std::pair<std::size_t, std::size_t>> lowered_to_source;
  };
  const Case cases[] = {
      {"Cat Sat", "cat sat", {{0, 0}, {4, 4}, {7, 7}, {99, 7}}},
      {"\u0130x", "i\u0307x", {{0, 0}, {1, 0}, {2, 0}, {3, 2}, {4, 3}}},  // 2 bytes become 3
      {"\u212Ax", "kx", {{0, 0}, {1, 3}, {2, 4}}},                        // Kelvin sign: 3 bytes become 1
      {"ΟΔΟΣ ος", "οδος ος", {{6, 6}, {8, 8}, {9, 9}}},                   // final sigma keeps 2 bytes
      {"aÉb", "aéb", {{1, 1}, {2, 1}, {3, 3}}},
      {"", "", {{0, 0}, {5, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const LoweredText lowered(c.source);
    EXPECT_EQ(lowered.text(), c.lowered);
    EXPECT_EQ(lowered.text(), to_lower(c.source));
    for (const auto& [at, expected] : c.lowered_to_source) EXPECT_EQ(lowered.source_offset(at), expected) << at;
  }
}

TEST(Text, Utf8ValidityAndLengths) {
  struct Case {
    std::string input;
    bool valid;
    std::size_t utf16;
  };
  const Case cases[] = {
      {"abc", true, 3},
      {"é", true, 1},
      {"€", true, 1},
      {"😀", true, 2},
      {"\xc3", false, 1},              // cut short
      {"\xc0\xaf", false, 2},          // overlong
      {"\xed\xa0\x80", false, 3},      // surrogate
      {"\xf4\x90\x80\x80", false, 4},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.input), c.valid) << c.input;
    EXPECT_EQ(utf16_length(c.input), c.utf16) << c.input;
  }
}

// Characters are counted eight bytes at a time; characters that straddle those words, and
// the bytes left after the last whole word, count once each.
TEST(Text, CharCountAcrossWordsAndTails) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},
      {"abcdefg", 7},
      {"abcdefgh", 8},
      {"abcdefg\u00E9", 8},                    // a 2-byte character across the first word's end
      {"abcdef\u20AC\u20ACxy", 10},            // 3-byte ones across it
      {"\U0001F600\U0001F600\U0001F600x", 4},  // 4-byte ones filling whole words
      {"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", 9},
      {"abcdefgh\xFF\x80\x80", 9},  // a stray lead counts, continuations do not
  };
  for (const auto& [text, chars] : cases) EXPECT_EQ(char_count(text), chars) << text;
}

TEST(Text, LossyRepairReplacesEachMaximalIllFormedSubsequenceOnce) {
  struct Case {
    std::string input;
    std::string repaired;
  };
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const Case cases[] = {
      {"", ""},
      {"plain é€😀", "plain é€😀"},
      {"a\xE2\x82"
       "b",
       "a" + r + "b"},                      // a cut-short character is one
      {"x\xF0\x9F\x98", "x" + r},           // cut short at the end
      {"\xC0\xAF", r + r},                  // overlong lead: never starts a character
      {"\xE0\x80\x80", r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\x80\xBF", r + r},                  // stray continuation bytes
      {"\xFF"
       "ok\xFE",
       r + "ok" + r},
      // The worked example of the Unicode standard (Table 3-8).
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + r + r + r + "b" + r + "c" + r + r + "d"},
  };
  for (const auto& c : cases) {
    const std::string out = utf8_lossy(c.input);
    EXPECT_EQ(out, c.repaired) << c.input;
    EXPECT_TRUE(is_valid_utf8(out)) << c.input;
  }
}

TEST(Text, AsciiFoldingChangesOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("HTTPS://Host.EXAMPLE/Ä\xff[@`Z"), "https://host.example/Ä\xff[@`z");
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Type", "content-TYPE", true},
      {"", "", true},
      {"Location", "Locatio", false},
      {"É", "é", false},
      {"[", "{", false},
      {"@", "`", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(Text, TruncatesAtCharacterBoundary) {
  const std::string text = "a€😀";  // 1 + 3 + 4 bytes
  struct Case {
    std::size_t max;
    std::string out;
  };
  for (const Case& c :
       {Case{0, ""}, Case{1, "a"}, Case{3, "a"}, Case{4, "a€"}, Case{7, "a€"}, Case{8, "a€😀"}, Case{100, "a€😀"}}) {
    EXPECT_EQ(truncate_utf8(text, c.max), c.out) << c.max;
  }
}

}  // namespace
}  // namespace vantlecor::base
