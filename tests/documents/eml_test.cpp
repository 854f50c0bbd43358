// The saved-message reader on files written at test time: the header lines and their order,
// the body choice, and messages that are no message or nest without end.
#include "documents/eml.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_dir.h"

namespace vantlecor {
namespace {

class Eml : public ::testing::Test {
 protected:
  std::filesystem::path file(const std::string& bytes) {
    const auto p = dir_.path() / ("mail" + std::to_string(++count_) + ".eml");
    test::write_file(p, bytes);
    return p;
  }
  test::TempDir dir_;
  int count_ = 0;
};

std::string nested_message(int depth) {
  std::string out = "From: a@example.com\r\nSubject: deep\r\n";
  for (int i = 0; i < depth; ++i) {
    out += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" + std::to_string(i) + "\r\n";
  }
  out += "Content-Type: text/plain\r\n\r\nbottom\r\n";
  return out;
}

TEST_F(Eml, Messages) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"four headers in table order, lower-case names found",
       "date: Tue, 5 Mar 2024 14:07:09 +0000\r\nsubject:  Plans \r\nto: bob@example.com\r\nfrom: ann@example.com\r\n"
       "Cc:   \r\n\r\n  Hello Bob.\r\n\r\n",
       "From: ann@example.com\nTo: bob@example.com\nSubject: Plans\nDate: Tue, 5 Mar 2024 14:07:09 +0000\n\nHello Bob."},
      {"encoded-word subject", "Subject: =?UTF-8?Q?Caf=C3=A9_menu?=\r\n\r\nx\r\n", "Subject: Café menu\n\nx"},
      {"html first in an alternative part",
       "From: a@example.com\r\nContent-Type: multipart/alternative; boundary=\"z\"\r\n\r\n--z\r\nContent-Type: "
       "text/html\r\n\r\n<p>html</p>\r\n--z\r\nContent-Type: text/plain\r\n\r\nplain\r\n--z--\r\n",
       "From: a@example.com\n\nplain"},
      {"an attachment only",
       "From: a@example.com\r\nContent-Type: multipart/mixed; boundary=\"z\"\r\n\r\n--z\r\nContent-Type: "
       "application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n--z--\r\n",
       "From: a@example.com\n"},
      {"100,000 levels of nesting", nested_message(100'000), "From: a@example.com\nSubject: deep\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = documents::extract_eml_text(file(c.bytes));
    ASSERT_TRUE(text) << text.error().chain();
    EXPECT_EQ(*text, c.text);
  }
}

TEST_F(Eml, NotAMessageParsesOrFailsAtTheParse) {
  const auto p = file(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  auto text = documents::extract_eml_text(p);
  if (!text) {
    EXPECT_EQ(text.error().message, "failed to parse email " + p.string());
  }
  const auto missing = dir_.path() / "gone.eml";
  auto gone = documents::extract_eml_text(missing);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "failed to read " + missing.string());
}

}  // namespace
}  // namespace vantlecor
