// Chunks of texts and of content items: where the cuts fall, and what they never do.
#include <gtest/gtest.h>

#include <random>

#include "base/text.h"
#include "base/time.h"
#include "embedding/chunker.h"
#include "support/scoped_time_zone.h"

namespace vantlecor::embedding {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ChunkText, CutsFallWhereTheRulesSay) {
  const std::string sentences = repeat("abcd. ", 500);  // 3000 bytes, 2999 once trimmed
  const std::string solid = repeat("x", 1600);
  const std::string two_byte = repeat("\u00e9", 1000);       // 2000 bytes, characters at even offsets
  const std::string shifted = "a" + repeat("\u00e9", 1000);  // characters at odd offsets
  const std::string exact = repeat("y", 1500);
  struct Case {
    std::string label;
    std::string text;
    std::vector<std::string> chunks;
  };
  const std::vector<Case> cases = {
      {"blank", " \n\n\t ", {}},
      {"short, trimmed", "  short text \n", {"short text"}},
      {"exactly 1500 bytes", " " + exact + " ", {exact}},
      {"1501 bytes", exact + "z", {exact, exact.substr(1350) + "z"}},
      {"six-byte sentences",
       sentences,
       {sentences.substr(0, 1499), sentences.substr(1350, 1499), sentences.substr(2700, 299)}},
      {"a hard cut", solid, {solid.substr(0, 1500), solid.substr(1350)}},
      {"two-byte characters, window on a boundary", two_byte, {two_byte.substr(0, 1500), two_byte.substr(1350)}},
      {"two-byte characters, window inside one", shifted, {shifted.substr(0, 1499), shifted.substr(1349)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(chunk_text(c.text), c.chunks);
  }
}

TEST(ChunkText, PrefersParagraphsThenSentencesThenSpaces) {
  const std::string filler = repeat("w", 1000);
  // A paragraph break wins over a later sentence end, a sentence end over a later space.
  const std::string paragraph = filler + "\n\nnext. part " + repeat("v", 1000);
  EXPECT_EQ(chunk_text(paragraph).front(), filler);
  const std::string sentence = filler + ". end of it " + repeat("v", 1000);
  EXPECT_EQ(chunk_text(sentence).front(), filler + ".");
  const std::string spaces = filler + " some words " + repeat("v", 1000);
  EXPECT_EQ(chunk_text(spaces).front(), filler + " some words");
}

// Over generated texts: no chunk splits a character or passes 1500 bytes, and together the
// chunks cover every byte that is not white space.
TEST(ChunkText, GeneratedTextsAreCoveredByWholeCharacters) {
  const std::vector<std::string> pieces = {"a",  "bc",     " ",      ". ",         "! ",   "\n\n",
                                           "\n", "\u00e9", "\u4e2d", "\U0001F600", "word "};
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const std::size_t target = random() % 7000;
    while (text.size() < target) text += pieces[random() % pieces.size()];
    SCOPED_TRACE(round);
    const auto chunks = chunk_text(text);
    const std::string_view trimmed = base::trim_unicode(text);
    std::vector<bool> covered(trimmed.size(), false);
    std::size_t from = 0;
    for (const auto& chunk : chunks) {
      ASSERT_LE(chunk.size(), kMaxChunkBytes);
      ASSERT_TRUE(base::is_valid_utf8(chunk));
      const std::size_t at = trimmed.find(chunk, from);
      ASSERT_NE(at, std::string_view::npos);
      for (std::size_t i = at; i < at + chunk.size(); ++i) covered[i] = true;
      from = at + 1;
    }
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
      if (!covered[i]) {
        ASSERT_TRUE(std::isspace(static_cast<unsigned char>(trimmed[i]))) << "byte " << i;
      }
    }
  }
}

TEST(ItemChunks, CapturesCarryTheTimeOfTheirSegmentOthersNone) {
  test::ScopedTimeZone paris("Europe/Paris");
  const base::SystemTime seen = *base::parse_rfc3339("2025-03-05T17:00:00Z");
  const std::string text = "March 3, 2025 10:15 am\nfirst\nToday 9:00 am\nsecond";
  EXPECT_EQ(item_chunks({true, seen, text}),
            (std::vector<ItemChunk>{{"2025-03-03T09:15:00+00:00", "March 3, 2025 10:15 am\nfirst"},
                                    {"2025-03-05T08:00:00+00:00", "Today 9:00 am\nsecond"}}));
  EXPECT_EQ(item_chunks({false, seen, text}), (std::vector<ItemChunk>{{std::nullopt, text}}));
  EXPECT_TRUE(item_chunks({true, seen, "  "}).empty());
}

}  // namespace
}  // namespace vantlecor::embedding
