// The PPTX reader against decks written at test time by the libzip helper: slide order, the
// paragraph rules, hostile parts and the deck's total budget.
#include "documents/pptx.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace vantlecor {
namespace {

using test::slide_xml;

constexpr const char* kReadWarning = "failed to read slide XML — skipping";
constexpr const char* kPptxXmlWarning = "XML parse error in pptx — returning partial text";
constexpr const char* kBudgetWarning = "pptx slide budget reached — returning partial text";

std::string slide_part(const std::string& n) { return "ppt/slides/slide" + n + ".xml"; }

class Pptx : public ::testing::Test {
 protected:
  std::filesystem::path deck(const std::vector<test::ZipFixtureEntry>& entries) {
    const auto p = dir_.path() / ("deck" + std::to_string(++count_) + ".pptx");
    test::write_zip(p, entries);
    return p;
  }
  std::string read(const std::filesystem::path& p) {
    auto text = documents::extract_pptx_text(p);
    EXPECT_TRUE(text) << text.error().chain();
    return text ? *text : std::string();
  }
  test::TempDir dir_;
  test::LogCapture logs_;
  int count_ = 0;
};

TEST_F(Pptx, SlidesComeInNumberOrderWithUnnumberedPartsFirst) {
  std::vector<test::ZipFixtureEntry> entries = {{"ppt/presentation.xml", "<p:presentation/>"},
                                                {"ppt/slides/_rels/slide1.xml.rels", "<Relationships/>"}};
  for (int n = 12; n >= 1; --n) entries.push_back({slide_part(std::to_string(n)), slide_xml({{"S" + std::to_string(n)}})});
  entries.push_back({slide_part("A"), slide_xml({{"letter"}})});
  entries.push_back({"ppt/slides/slide.xml", slide_xml({{"bare"}})});
  entries.push_back({"ppt/slides/Slide99.XML", slide_xml({{"wrong case"}})});
  std::string expected = "letter\n\n---\n\nbare";
  for (int n = 1; n <= 12; ++n) expected += "\n\n---\n\nS" + std::to_string(n);
  EXPECT_EQ(read(deck(entries)), expected);
  EXPECT_TRUE(logs_.events().empty());
}

TEST_F(Pptx, SlideNumbers) {
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {
      {"ppt/slides/slide10.xml", 10}, {"ppt/slides/slide+7.xml", 7},          {"ppt/slides/slide-7.xml", 0},
      {"ppt/slides/slide.xml", 0},    {"ppt/slides/slide4294967295.xml", 4294967295u},
      {"ppt/slides/slide4294967296.xml", 0}, {"ppt/slides/slideppt/slides/slide3.xml.xml", 3}, {"ppt/slides/slide 3.xml", 0}};
  for (const auto& [name, number] : cases) EXPECT_EQ(documents::slide_number(name), number) << name;
}

TEST_F(Pptx, ParagraphRules) {
  struct Case {
    const char* name;
    std::string slide;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"runs run together", slide_xml({{"Hel", "lo ", "world"}}), "Hello world"},
      {"space-only and empty paragraphs dropped", slide_xml({{"one"}, {"   "}, {}, {"two"}}), "one\ntwo"},
      {"ampersand reference", slide_xml({{"R&amp;D"}}), "R&D"},
      {"line break adds nothing",
       "<p:sld xmlns:a=\"a\" xmlns:p=\"p\"><a:p><a:r><a:t>left</a:t></a:r><a:br/><a:r><a:t>right</a:t></a:r></a:p></p:sld>",
       "leftright"},
      {"an empty a:t opens text until an a:t end tag",
       "<p:sld xmlns:a=\"a\" xmlns:p=\"p\"><a:p><a:t/><a:fld>field</a:fld></a:p></p:sld>", "field"},
      {"text outside a:t dropped", "<p:sld xmlns:a=\"a\" xmlns:p=\"p\"><a:p>loose<a:r><a:t>kept</a:t></a:r></a:p></p:sld>",
       "kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(deck({{slide_part("1"), c.slide}})), c.text);
  }
}

TEST_F(Pptx, TroubleInsideADeckSkipsOrCutsOnlyThatSlide) {
  std::string big = slide_xml({{"start"}});
  const std::string filler = "<a:p><a:r><a:t>" + std::string(1000, 'y') + "</a:t></a:r></a:p>";
  std::string fillers;
  while (fillers.size() < 12u * 1024 * 1024) fillers += filler;
  big.insert(big.find("</p:txBody>"), fillers);
  std::string cut_in_char = slide_xml({{"early"}});
  const std::size_t pad = 10u * 1024 * 1024 - cut_in_char.find("</a:t>") - 1;
  cut_in_char.insert(cut_in_char.find("</a:t>"), std::string(pad, 'z') + "\xe2\x82\xac" + std::string(100, 'z'));
  const auto file = deck({
      {slide_part("1"), slide_xml({{"first"}}) },
      {slide_part("2"), "<p:sld xmlns:a=\"a\" xmlns:p=\"p\"><a:p><a:r><a:t>kept</a:t></a:r></a:p><a:p><a:r></a:p></p:sld>"},
      {slide_part("3"), "<p:sld><a:p><a:r><a:t>caf\xe9</a:t></a:r></a:p></p:sld>"},
      {slide_part("4"), slide_xml({{"locked"}}), true},
      {slide_part("5"), big},
      {slide_part("6"), cut_in_char},
      {slide_part("7"), "<p:sld xmlns:p=\"p\"><p:pic/></p:sld>"},
      {slide_part("8"), slide_xml({{"last"}})},
  });
  const std::string text = read(file);
  EXPECT_TRUE(text.starts_with("first\n\n---\n\nkept\n\n---\n\nstart")) << text.substr(0, 80);
  EXPECT_TRUE(text.ends_with("yyy\n\n---\n\nlast")) << "slide 5 keeps its first 10 MiB, slide 6 and 7 add nothing";
  EXPECT_EQ(logs_.count(kPptxXmlWarning), 2);   // slide 2's mismatched tag, slide 5's cut
  EXPECT_EQ(logs_.count(kReadWarning), 2);  // slide 3's and slide 6's invalid UTF-8
}

TEST_F(Pptx, EmptyDecksAndFilesThatAreNoPackage) {
  EXPECT_EQ(read(deck({{"ppt/presentation.xml", "<p:presentation/>"}})), "");
  EXPECT_EQ(read(deck({{slide_part("1"), "<p:sld xmlns:p=\"p\"><p:pic/></p:sld>"}})), "");
  const auto plain = dir_.path() / "notes.pptx";
  test::write_file(plain, "not a deck");
  auto text = documents::extract_pptx_text(plain);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "failed to read " + plain.string() + " as ZIP archive");
  auto missing = documents::extract_pptx_text(dir_.path() / "gone.pptx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "failed to open " + (dir_.path() / "gone.pptx").string());
}

TEST_F(Pptx, ADeckHasATotalBudgetOfSlidePartsAndXml) {
  std::vector<test::ZipFixtureEntry> many;
  for (std::size_t n = 1; n <= documents::kMaxSlideParts + 1; ++n) many.push_back({slide_part(std::to_string(n)), slide_xml({{"s"}})});
  const std::string text = read(deck(many));
  EXPECT_EQ(std::count(text.begin(), text.end(), 's'), static_cast<long>(documents::kMaxSlideParts));
  EXPECT_EQ(logs_.count(kBudgetWarning), 1);

  // Eleven slides of 10 MiB: the tenth fills the 100 MiB, the eleventh is never read.
  std::vector<test::ZipFixtureEntry> heavy;
  for (int n = 1; n <= 11; ++n) {
    std::string xml = slide_xml({{"slide" + std::to_string(n)}});
    xml.insert(xml.find("<p:cSld>"), std::string(10u * 1024 * 1024 - xml.size(), ' '));
    heavy.push_back({slide_part(std::to_string(n)), xml});
  }
  const std::string heavy_text = read(deck(heavy));
  EXPECT_TRUE(heavy_text.ends_with("slide10")) << heavy_text.substr(heavy_text.size() > 40 ? heavy_text.size() - 40 : 0);
  EXPECT_EQ(logs_.count(kBudgetWarning), 2);
}

}  // namespace
}  // namespace vantlecor
