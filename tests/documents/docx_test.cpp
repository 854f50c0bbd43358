// The DOCX reader against packages written at test time: a real document from python-docx, and
// hand-written document parts for the element rules and for hostile input.
#include "documents/docx.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/office_fixtures.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace vantlecor {
namespace {

constexpr const char* kDocxXmlWarning = "XML parse error in docx — returning partial text";

std::string document_xml(const std::string& body, const std::string& prefix = "w") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + prefix + ":document xmlns:" + prefix +
         "=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><" + prefix + ":body>" + body + "</" +
         prefix + ":body></" + prefix + ":document>";
}

std::string para(const std::string& text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; }

class Docx : public ::testing::Test {
 protected:
  std::filesystem::path package(const std::string& document) {
    const auto p = dir_.path() / ("doc" + std::to_string(++count_) + ".docx");
    test::write_zip(p, {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", document}});
    return p;
  }
  test::TempDir dir_;
  test::LogCapture logs_;
  int count_ = 0;
};

TEST_F(Docx, RealDocumentGivesOneBlockPerParagraphAndTableCell) {
  const auto file = dir_.path() / "Q3 report.docx";
  test::write_office("docx", file,
                     {{"paragraphs",
                       {{"Hel", "lo"},
                        {"Name", {{"tab", true}}, "Value"},
                        {"two", {{"break", true}}, "lines"},
                        {"   "},
                        {"Fish & chips"}}},
                      {"table", nlohmann::json::array({{"c1", "c2"}})}});
  auto text = documents::extract_docx_text(file);
  ASSERT_TRUE(text) << text.error().chain();
  EXPECT_EQ(*text, "Hello\n\nName Value\n\ntwo\nlines\n\nFish & chips\n\nc1\n\nc2");
  EXPECT_TRUE(logs_.events().empty());
}

TEST_F(Docx, ElementRules) {
  struct Case {
    const char* name;
    std::string document;
    std::string text;
    bool warns;
  };
  const std::vector<Case> cases = {
      {"empty paragraph adds no blank line", document_xml(para("Hello") + "<w:p/>" + para("World")), "Hello\n\nWorld",
       false},
      {"references resolved", document_xml(para("Fish &amp; chips &#233;t&#xE9;")), "Fish & chips été", false},
      {"deleted text and field codes left out",
       document_xml("<w:p><w:r><w:delText>gone</w:delText><w:instrText>PAGE</w:instrText><w:t>kept</w:t></w:r></w:p>"),
       "kept", false},
      {"CDATA is not text", document_xml("<w:p><w:r><w:t><![CDATA[hidden]]>shown</w:t></w:r></w:p>"), "shown", false},
      {"tab stops at the edge trimmed",
       document_xml("<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr><w:r><w:t>x</w:t></w:r></w:p>"),
       "x", false},
      {"unprefixed elements count", "<document><body><p><r><t>Plain</t></r></p></body></document>", "Plain", false},
      {"another prefix yields nothing",
       document_xml("<x:p><x:r><x:t>Hidden</x:t></x:r></x:p>", "x"), "", false},
      {"mismatched end tag keeps the first paragraph",
       document_xml(para("First") + "<w:p><w:r></w:p>" + para("Never")), "First", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture logs;
    auto text = documents::extract_docx_text(package(c.document));
    ASSERT_TRUE(text) << text.error().chain();
    EXPECT_EQ(*text, c.text);
    EXPECT_EQ(logs.count(kDocxXmlWarning), c.warns ? 1 : 0);
  }
}

TEST_F(Docx, BillionLaughsIsNeverExpanded) {
  std::string dtd = "<!DOCTYPE w:document [<!ENTITY lol \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    dtd += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) dtd += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
    dtd += "\">";
  }
  dtd += "]>";
  std::string xml = document_xml(para("Before") + para("x &lol9; y"));
  xml.insert(xml.find("?>") + 2, dtd);
  auto text = documents::extract_docx_text(package(xml));
  ASSERT_TRUE(text) << text.error().chain();
  EXPECT_TRUE(text->starts_with("Before")) << *text;
  EXPECT_LT(text->size(), 100u) << "an entity was expanded";
}

TEST_F(Docx, PackagesThatFailToOpen) {
  const auto plain = dir_.path() / "plain.docx";
  test::write_file(plain, "just some text");
  const auto no_part = dir_.path() / "sheet.docx";
  test::write_zip(no_part, {{"xl/workbook.xml", "<workbook/>"}});
  const auto encrypted = dir_.path() / "locked.docx";
  test::write_zip(encrypted, {{"word/document.xml", document_xml(para("secret")), true}});
  const auto oversize = package(document_xml(para("big")));
  test::set_recorded_size(oversize, "word/document.xml", 60u * 1024 * 1024);
  const auto bad_utf8 = package(document_xml(para("caf\xe9")));
  const auto missing = dir_.path() / "missing.docx";

  struct Case {
    std::filesystem::path file;
    std::string message;
    bool has_cause;
  };
  const std::vector<Case> cases = {
      {plain, "failed to read " + plain.string() + " as ZIP archive", true},
      {no_part, no_part.string() + " does not contain word/document.xml — may not be a valid .docx", true},
      {encrypted, encrypted.string() + " does not contain word/document.xml — may not be a valid .docx", true},
      {oversize, "word/document.xml uncompressed size 60 MB exceeds 50 MB limit — possible ZIP bomb", false},
      {bad_utf8, "failed to read word/document.xml", true},
      {missing, "failed to open " + missing.string(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    auto text = documents::extract_docx_text(c.file);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message, c.message);
    EXPECT_EQ(text.error().cause != nullptr, c.has_cause);
  }
}

TEST_F(Docx, AnEntryThatUnderstatesItsSizeIsReadNoFurtherThanTheLimit) {
  std::string body;
  const std::string p = para("x");
  body.reserve(61u * 1024 * 1024);
  while (body.size() < 60u * 1024 * 1024) body += p;
  const auto file = package(document_xml(body));
  test::set_recorded_size(file, "word/document.xml", 1000);
  auto text = documents::extract_docx_text(file);
  // Either the read stops at the cap and the cut part gives partial text, or the archive's
  // checks refuse the entry; never more than 50 MiB of XML is held.
  if (text) {
    EXPECT_TRUE(text->starts_with("x\n\nx"));
    EXPECT_LT(text->size(), 50u * 1024 * 1024);
  } else {
    EXPECT_EQ(text.error().message, "failed to read word/document.xml");
  }
}

}  // namespace
}  // namespace vantlecor
