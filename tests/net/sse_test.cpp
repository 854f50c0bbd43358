#include "net/sse.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace vantlecor::net {
namespace {

std::string decode_pieces(const std::vector<std::string_view>& pieces) {
  Utf8StreamDecoder decoder;
  std::string out;
  for (auto p : pieces) decoder.decode(p, out);
  decoder.finish(out);
  return out;
}

// Whatever the cut, the decoded text is the whole input read lossily in one go: a character
// split between pieces arrives whole, and each ill-formed sequence is one U+FFFD.
TEST(Utf8StreamDecoder, EveryCutReadsAsTheWholeInput) {
  const std::string inputs[] = {
      "caf\xC3\xA9",         // 2-byte
      "\xE2\x82\xAC 5",      // 3-byte
      "a\xF0\x9F\x98\x80z",  // 4-byte
      "a\xE2\x82"
      "b",                         // cut short, then an ASCII byte
      "\xC0\xAF\xFF\x80",          // overlong, invalid lead, stray continuation
      "\xED\xA0\x80x",             // a surrogate
      "\xF4\x90\x80\x80",          // past U+10FFFF
      "x\xF0\x9F\x98",             // cut short by the end of the input
      "\xE0\x9F\x80\xE0\xA0\x80",  // E0 needs A0 or more
  };
  for (const std::string& in : inputs) {
    const std::string want = base::utf8_lossy(in);
    ASSERT_EQ(decode_pieces({in}), want);
    for (std::size_t i = 0; i <= in.size(); ++i) {
      for (std::size_t j = i; j <= in.size(); ++j) {
        const std::string_view v(in);
        EXPECT_EQ(decode_pieces({v.substr(0, i), v.substr(i, j - i), v.substr(j)}), want)
            << "cuts at " << i << " and " << j << " of " << base::utf8_lossy(in);
      }
    }
  }
}

TEST(Utf8StreamDecoder, HoldsAnIncompleteCharacterUntilTheNextPiece) {
  Utf8StreamDecoder decoder;
  std::string out;
  decoder.decode("ab\xE2\x82", out);
  EXPECT_EQ(out, "ab");
  decoder.decode("\xAC", out);
  EXPECT_EQ(out, "ab\xE2\x82\xAC");
}

std::vector<std::string> lines_of(const std::vector<std::string>& pieces) {
  EventLineReader reader;
  std::vector<std::string> out;
  for (const auto& p : pieces) {
    EXPECT_TRUE(reader.feed(p));
    for (;;) {
      auto line = reader.next_line();
      EXPECT_TRUE(line);
      if (!line || !*line) break;
      out.emplace_back(**line);
    }
  }
  return out;
}

TEST(EventLineReader, SplitsLinesAcrossPiecesAndDropsCarriageReturnsAtTheirEnd) {
  const struct {
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
  } cases[] = {
      {{"data: a\n\ndata: b\n"}, {"data: a", "", "data: b"}},
      {{"data: a\r\n", "data: b\r\r\r\n"}, {"data: a", "data: b"}},
      {{"da", "ta: x", "y\n"}, {"data: xy"}},
      {{"a\rb\n"}, {"a\rb"}},                          // only carriage returns at the end go
      {{"data: \xC3", "\xA9\n"}, {"data: \xC3\xA9"}},  // a character split between pieces
      {{"data: \xFF\n"}, {"data: \xEF\xBF\xBD"}},      // an invalid byte
      {{"no line feed yet"}, {}},                      // an unfinished line is never handed out
  };
  for (const auto& c : cases) EXPECT_EQ(lines_of(c.pieces), c.lines) << c.pieces.front();
}

TEST(EventLineReader, ALineLongerThan16MiBIsAnError) {
  {
    EventLineReader reader;
    const std::string piece(1024 * 1024, 'x');
    base::Status fed;
    for (int i = 0; i < 16 && fed; ++i) fed = reader.feed(piece);
    ASSERT_TRUE(fed) << "exactly 16 MiB is still a line";
    fed = reader.feed("y");
    ASSERT_FALSE(fed);
    EXPECT_EQ(fed.error().message, "event line longer than 16 MiB");
  }
  {
    EventLineReader reader;
    ASSERT_TRUE(reader.feed("ok\n" + std::string(16 * 1024 * 1024 + 1, 'x') + "\n"));
    EXPECT_EQ(**reader.next_line(), "ok");
    auto second = reader.next_line();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "event line longer than 16 MiB");
  }
}

TEST(SseDataPayload, OnlyDataWithOneBlankCarriesAPayload) {
  EXPECT_EQ(sse_data_payload("data: {\"a\":1}"), "{\"a\":1}");
  EXPECT_EQ(sse_data_payload("data:  x"), " x");
  EXPECT_EQ(sse_data_payload("data: "), "");
  for (std::string_view other : {"data:{}", "event: message", ": comment", "", "id: 1", "Data: x"})
    EXPECT_FALSE(sse_data_payload(other)) << other;
}

}  // namespace
}  // namespace vantlecor::net
