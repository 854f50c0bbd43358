#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "io.h"

namespace vantlecor::bridge {
namespace {

// Everything the reader yields for `input`, written in `chunks` (sizes) to a pipe.
std::vector<std::string> read_all(const std::string& input, std::vector<std::size_t> chunks = {}) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    std::size_t pos = 0;
    for (std::size_t n : chunks) {
      // One write per chunk; the reader sees them as separate reads since it waits in between.
      (void)!::write(fds[1], input.data() + pos, n);
      pos += n;
      std::this_thread::yield();
    }
    if (pos < input.size()) (void)!::write(fds[1], input.data() + pos, input.size() - pos);
    ::close(fds[1]);
  });
  StdinLineReader reader(fds[0]);
  std::vector<std::string> out;
  for (;;) {
    auto next = reader.read_next_line();
    if (auto* line = std::get_if<std::string>(&next)) {
      out.push_back("line:" + *line);
      continue;
    }
    if (auto* f = std::get_if<StdinLineReader::Failure>(&next))
      out.push_back("error:" + f->text);
    else
      out.push_back("end");
    break;
  }
  writer.join();
  ::close(fds[0]);
  return out;
}

using Lines = std::vector<std::string>;

TEST(StdinLineReader, CutsLinesAtLineFeedsAndDropsOneCarriageReturn) {
  struct Case {
    std::string input;
    Lines expected;
  } cases[] = {
      {"", {"end"}},
      {"a\nb\n", {"line:a", "line:b", "end"}},
      {"a\nb", {"line:a", "line:b", "end"}},
      {"a\r\n", {"line:a", "end"}},
      {"a\r\r\n", {"line:a\r", "end"}},
      {"a\r", {"line:a\r", "end"}},
      {"\n", {"line:", "end"}},
      {"\r\n", {"line:", "end"}},
      {"\xEF\xBB\xBF{}\n", {"line:\xEF\xBB\xBF{}", "end"}},
      {"{\n\"a\":1}\n", {"line:{", "line:\"a\":1}", "end"}},
      {"a\nb\n\xFF\nc\n", {"line:a", "line:b", "error:stream did not contain valid UTF-8"}},
      {"a\n\xE2\x82\n", {"line:a", "error:stream did not contain valid UTF-8"}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_all(c.input), c.expected) << c.input;
}

TEST(StdinLineReader, JoinsLinesAndCharactersSplitAcrossReads) {
  std::string long_line(20'000, 'x');
  EXPECT_EQ(read_all(long_line + "\n", {8192, 8192}), (Lines{"line:" + long_line, "end"}));
  EXPECT_EQ(read_all("ab\r\ncd\n", {3}), (Lines{"line:ab", "line:cd", "end"}));
  EXPECT_EQ(read_all("\xE2\x86\x92\n", {1, 1}), (Lines{"line:\xE2\x86\x92", "end"}));
}

TEST(StdinLineReader, MissingInputReadsAsEnd) {
  StdinLineReader reader(-1);
  EXPECT_TRUE(std::holds_alternative<StdinLineReader::EndOfInput>(reader.read_next_line()));
}

}  // namespace
}  // namespace vantlecor::bridge
