#include "documents/markdown.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vantlecor::documents {
namespace {

DocumentSpec titled(std::string title, std::vector<Block> blocks = {}) {
  DocumentSpec spec;
  spec.title = std::move(title);
  spec.blocks = std::move(blocks);
  return spec;
}

TEST(Markdown, WritesTitleHeadingBulletsAndTable) {
  const auto spec = titled("Plan", {Heading{"Steps", 2}, Bullets{{"a", "b"}}, Table{{"x", "y"}, {{"1", "2"}}}});
  EXPECT_EQ(markdown_text_builder(spec),
            "# Plan\n"
            "\n"
            "### Steps\n"
            "\n"
            "- a\n"
            "- b\n"
            "\n"
            "| x | y |\n"
            "| --- | --- |\n"
            "| 1 | 2 |\n");
}

TEST(Markdown, RendersEachBlockByTheTextRules) {
  struct Case {
    const char* name;
    DocumentSpec spec;
    const char* markdown;
  };
  DocumentSpec with_subtitle = titled(" \u00A0Report\u3000", {Paragraph{"  body\n  text \n"}});
  with_subtitle.subtitle = "\tQuarter one ";
  DocumentSpec blank_subtitle = titled("T", {Paragraph{"p"}});
  blank_subtitle.subtitle = " \u2028 ";
  DocumentSpec empty_subtitle = titled("T");
  empty_subtitle.subtitle = "";
  const Case cases[] = {
      {"only a title", titled("  Notes  "), "# Notes\n"},
      {"empty title", titled(""), "# \n"},
      {"subtitle and trimmed paragraph", with_subtitle, "# Report\n\n*Quarter one*\n\nbody\n  text\n"},
      {"blank subtitle left out", blank_subtitle, "# T\n\np\n"},
      {"empty subtitle left out", empty_subtitle, "# T\n"},
      {"empty bullet list", titled("T", {Bullets{}, Paragraph{"p"}}), "# T\n\n\np\n"},
      {"empty bullet list last", titled("T", {Bullets{}}), "# T\n"},
      {"bullets trimmed, blank item kept", titled("T", {Bullets{{" a ", "  ", "b\nc"}}}), "# T\n\n- a\n- \n- b\nc\n"},
      {"table without headers has one column", titled("T", {Table{{}, {{"1", "2"}, {}}}}),
       "# T\n\n|  |\n| --- |\n| 1 |\n|  |\n"},
      {"short rows padded, long rows cut", titled("T", {Table{{"a", "b"}, {{"1"}, {"1", "2", "3"}}}}),
       "# T\n\n| a | b |\n| --- | --- |\n| 1 |  |\n| 1 | 2 |\n"},
      {"bars escaped, blank cell empty", titled("T", {Table{{"a|b"}, {{"x|y"}, {"   "}, {"|"}}}}),
       "# T\n\n| a\\|b |\n| --- |\n| x\\|y |\n|  |\n| \\| |\n"},
      {"table then paragraph", titled("T", {Table{{"h"}, {}}, Paragraph{"after"}}), "# T\n\n| h |\n| --- |\n\nafter\n"},
      {"paragraph keeps its line breaks", titled("T", {Paragraph{"one\ntwo\r\nthree"}}), "# T\n\none\ntwo\r\nthree\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(markdown_text_builder(c.spec), c.markdown) << c.name;
}

TEST(Markdown, HeadingLevelsMapToTwoThreeOrFourMarks) {
  for (int level = 0; level <= 255; ++level) {
    const std::string marks = level <= 1 ? "##" : level == 2 ? "###" : "####";
    const auto spec = titled("T", {Heading{" H ", static_cast<std::uint8_t>(level)}});
    EXPECT_EQ(markdown_text_builder(spec), "# T\n\n" + marks + " H\n") << "level " << level;
  }
}

TEST(Markdown, LineBreakInATableCellStaysInsideItsRow) {
  const auto spec = titled("T", {Table{{"first\nline", "b"}, {{"one\r\ntwo", "x\ry"}, {"\n\nlast\n", "z"}}}});
  EXPECT_EQ(markdown_text_builder(spec),
            "# T\n\n"
            "| first line | b |\n"
            "| --- | --- |\n"
            "| one two | x y |\n"
            "| last | z |\n");
}

// Texts drawn from pieces that stress trimming, escaping and line breaks.
std::string generated_text(std::mt19937& rng) {
  static const char* const pieces[] = {"a",      "word", " ", "\n", "\r\n",   "\r", "|",
                                       "\u00A0", "\t",   "#", "*",  "\u3000", ""};
  std::uniform_int_distribution<int> count(0, 5);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::string text;
  for (int n = count(rng); n > 0; --n) text += pieces[pick(rng)];
  return text;
}

std::vector<std::string> generated_texts(std::mt19937& rng) {
  std::vector<std::string> texts(std::uniform_int_distribution<int>(0, 4)(rng));
  for (auto& t : texts) t = generated_text(rng);
  return texts;
}

Table generated_table(std::mt19937& rng) {
  Table table{generated_texts(rng), {}};
  for (int r = static_cast<int>(rng() % 4); r > 0; --r) table.rows.push_back(generated_texts(rng));
  return table;
}

TEST(Markdown, GeneratedDocumentsEndWithOneLineFeed) {
  std::mt19937 rng(20261217);
  for (int round = 0; round < 2000; ++round) {
    DocumentSpec spec = titled(generated_text(rng));
    if (rng() % 2) spec.subtitle = generated_text(rng);
    for (int n = static_cast<int>(rng() % 6); n > 0; --n) {
      switch (rng() % 4) {
        case 0: spec.blocks.push_back(Heading{generated_text(rng), static_cast<std::uint8_t>(rng() % 256)}); break;
        case 1: spec.blocks.push_back(Paragraph{generated_text(rng)}); break;
        case 2: spec.blocks.push_back(Bullets{generated_texts(rng)}); break;
        default: spec.blocks.push_back(generated_table(rng));
      }
    }
    const auto text = markdown_text_builder(spec);
    ASSERT_TRUE(text.ends_with("\n")) << text;
    ASSERT_FALSE(text.ends_with("\n\n")) << text;
  }
}

TEST(Markdown, GeneratedTablesKeepEachRowOnOneLine) {
  std::mt19937 rng(1217);
  for (int round = 0; round < 1000; ++round) {
    DocumentSpec spec = titled("T");
    std::size_t want_lines = 0;
    std::size_t columns = 0;
    for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) {
      auto table = generated_table(rng);
      want_lines += 2 + table.rows.size();
      columns += std::max<std::size_t>(table.headers.size(), 1) * (2 + table.rows.size());
      spec.blocks.push_back(std::move(table));
    }
    const auto text = markdown_text_builder(spec);
    // After the title: blank lines between tables, and table lines that each start with "|"
    // and end with " |", with one unescaped bar per column and one more.
    std::size_t lines = 0, bars = 0;
    std::size_t start = text.find('\n') + 1;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      if (line.empty()) continue;
      ++lines;
      ASSERT_TRUE(line.starts_with("|") && line.ends_with(" |")) << text;
      for (std::size_t k = 0; k < line.size(); ++k)
        if (line[k] == '|' && (k == 0 || line[k - 1] != '\\')) ++bars;
      --bars;
    }
    EXPECT_EQ(lines, want_lines) << text;
    EXPECT_EQ(bars, columns) << text;
  }
}

}  // namespace
}  // namespace vantlecor::documents
