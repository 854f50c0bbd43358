// The CSV reader on files written at test time: quoting, trimming, record lengths, invalid
// UTF-8 and the record limit.
#include "documents/csv.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vantlecor {
namespace {

constexpr const char* kParseWarning = "CSV parse error — skipping row";
constexpr const char* kLimitWarning = "CSV truncated at row limit";

class Csv : public ::testing::Test {
 protected:
  std::filesystem::path file(const std::string& bytes) {
    const auto p = dir_.path() / ("data" + std::to_string(++count_) + ".csv");
    test::write_file(p, bytes);
    return p;
  }
  test::TempDir dir_;
  int count_ = 0;
};

TEST_F(Csv, Records) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
    int parse_warnings = 0;
  };
  const std::vector<Case> cases = {
      {"header and records", "name,city\nAnn,Oslo\nBob,Rome\n", "name\tcity\nAnn\tOslo\nBob\tRome"},
      {"quoted comma, doubled quote and line break stay in one field",
       "h\r\n\"a,b \"\"q\"\"\nnext\",z\r\n", "h\na,b \"q\"\nnext\tz"},
      {"CR, LF and CRLF end records; empty lines skipped", "h\r\ra\rb\r\n\r\nc\n\n", "h\na\nb\nc"},
      {"spaces around fields vanish", "h\n a , b \n", "h\na\tb"},
      {"more and fewer fields than the header", "a,b\n1,2,3,4\n5\n", "a\tb\n1\t2\t3\t4\n5"},
      {"empty edge fields leave no tabs, inner ones stay", "h\n,,a\na,,b\n,,\n", "h\na\na\t\tb"},
      {"a record as long as the file", "h\n" + std::string(100000, 'x') + "\n", "h\n" + std::string(100000, 'x')},
      {"invalid UTF-8 skips its record only", "h\nok1\nbad\xff\nok2\n", "h\nok1\nok2", 1},
      {"header only", "just,header\n", "just\theader"},
      {"empty file", "", ""},
      {"blank header is no line", " , \nx\n", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture logs;
    auto text = documents::extract_csv_text(file(c.bytes));
    ASSERT_TRUE(text) << text.error().chain();
    EXPECT_EQ(*text, c.text);
    EXPECT_EQ(logs.count(kParseWarning), c.parse_warnings);
  }
}

TEST_F(Csv, TenThousandDataRecordsAtMost) {
  std::string rows = "n\n";
  for (std::size_t i = 1; i <= documents::kCsvRecordLimit; ++i) rows += std::to_string(i) + "\n";
  {
    test::LogCapture logs;
    auto text = documents::extract_csv_text(file(rows));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->ends_with("\n10000"));
    EXPECT_EQ(logs.count(kLimitWarning), 0);
  }
  {
    // The 10,001st record is a bad one: it still counts, and stops the read.
    test::LogCapture logs;
    auto text = documents::extract_csv_text(file(rows + "bad\xfe\n"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->ends_with("\n10000"));
    EXPECT_EQ(logs.count(kLimitWarning), 1);
    EXPECT_EQ(logs.count(kParseWarning), 0);
  }
  {
    // A bad record inside the limit counts towards it.
    test::LogCapture logs;
    auto text = documents::extract_csv_text(file("n\nbad\xfe\n" + rows.substr(2)));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->ends_with("\n9999"));
    EXPECT_EQ(logs.count(kLimitWarning), 1);
  }
}

TEST_F(Csv, Failures) {
  const auto missing = dir_.path() / "missing.csv";
  auto gone = documents::extract_csv_text(missing);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "failed to open " + missing.string());
  const auto bad_header = file("na\xffme,city\nAnn,Oslo\n");
  auto header = documents::extract_csv_text(bad_header);
  ASSERT_FALSE(header);
  EXPECT_EQ(header.error().message, "failed to read headers from " + bad_header.string());
}

}  // namespace
}  // namespace vantlecor
