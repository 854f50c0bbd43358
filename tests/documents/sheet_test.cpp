// Spreadsheet text from workbooks written at test time (openpyxl, xlwt, odfpy, and the libzip
// helper for hostile packages), read in process and through the real program's sheet mode.
#include "documents/sheet.h"

#include <sys/stat.h>

#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "documents/extractor_child.h"
#include "support/build_paths.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/office_fixtures.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace vantlecor {
namespace {

using nlohmann::json;

constexpr const char* kTruncated = "sheet truncated at row limit";
constexpr const char* kSkipped = "failed to read sheet — skipping";

TEST(SheetCells, Numbers) {
  const std::vector<std::pair<double, std::string>> cases = {
      {3.0, "3"},         {-0.0, "0"},       {2.5, "2.5"},          {0.1, "0.1"},
      {2.5e-7, "0.00000025"}, {-2.5e-7, "-0.00000025"}, {1e15, "1000000000000000"}, {-1e15, "-1000000000000000"},
      {999999999999999.0, "999999999999999"}, {1.5e16, "15000000000000000"}, {123456.789, "123456.789"},
      {1e21, "1000000000000000000000"}, {-42.0, "-42"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(documents::number_cell_text(value), text) << value;
}

TEST(SheetCells, SerialDayNumbers) {
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"2024-03-05", 45356},       {"2024-03-05T06:00:00", 45356.25}, {"2024-03-05 18:00:00", 45356.75},
      {"1900-03-01", 61},          {"1900-01-01", 1},                 {"12:00:00", 0.5},
      {"2024-02-30", std::nullopt}, {"next week", std::nullopt},      {"2024-03-05T06:00", std::nullopt}};
  for (const auto& [iso, serial] : cases) EXPECT_EQ(documents::serial_day_number(iso), serial) << iso;
  EXPECT_EQ(documents::serial_day_number("1904-01-02", true), 1);
}

class Sheets : public ::testing::Test {
 protected:
  std::filesystem::path workbook(const std::string& kind, const json& spec, const std::string& name = "") {
    const auto p = dir_.path() / (name.empty() ? "book" + std::to_string(++count_) + "." + kind : name);
    test::write_office(kind, p, spec);
    return p;
  }
  std::string read(const std::filesystem::path& p) {
    auto text = documents::extract_spreadsheet_text(p);
    EXPECT_TRUE(text) << text.error().chain();
    return text ? *text : std::string("<failed>");
  }
  test::TempDir dir_;
  test::LogCapture logs_;
  int count_ = 0;
};

const json kDataRows = json::array({{"name", "n", "when"},
                        {"  Ann  ", 3.0, {{"date", "2024-03-05T06:00:00"}}},
                        {nullptr, nullptr, nullptr},
                        {"only", nullptr, nullptr},
                        {-0.0, 2.5, 0.1},
                        {2.5e-7, 1e15, -7},
                        {"   ", nullptr, nullptr}});

TEST_F(Sheets, OneSheetInEachFormat) {
  const std::string numbers = "0\t2.5\t0.1\n0.00000025\t1000000000000000\t-7";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"xlsx", "name\tn\twhen\nAnn\t3\t45356.25\nonly\t\t\n" + numbers},
      {"xls", "name\tn\twhen\nAnn\t3\t45356.25\nonly\t\t\n" + numbers},
      {"ods", "name\tn\twhen\nAnn\t3\t2024-03-05T06:00:00\nonly\t\t\n" + numbers},
  };
  for (const auto& [kind, text] : cases) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(read(workbook(kind, {{"sheets", {{{"name", "Data"}, {"rows", kDataRows}}}}})), text);
  }
  EXPECT_TRUE(logs_.events().empty());
}

TEST_F(Sheets, TwoSheetsGetHeadersAndAnEmptySheetLeavesNothing) {
  const json spec = {{"sheets",
                      {{{"name", "First"}, {"rows", json::array({{"a", true}, {false, "b"}})}},
                       {{"name", "Blank"}, {"rows", json::array()}},
                       {{"name", "Last one"}, {"rows", json::array({{"z"}})}}}}};
  for (const std::string kind : {"xlsx", "ods"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(read(workbook(kind, spec)), "[First]\na\ttrue\nfalse\tb\n\n[Last one]\nz");
  }
  const json one_filled = {{"sheets", {{{"name", "Full"}, {"rows", json::array({{"x"}})}}, {{"name", "Empty"}, {"rows", json::array()}}}}};
  EXPECT_EQ(read(workbook("xls", one_filled)), "[Full]\nx");
}

TEST_F(Sheets, RowLimit) {
  for (const std::string kind : {"xlsx", "xls", "ods"}) {
    SCOPED_TRACE(kind);
    for (const int rows : {5000, 5001}) {
      test::LogCapture logs;
      const json spec = {{"sheets", {{{"name", "S"}, {"rows", json::array({{"row"}})}, {"repeat_last_row", rows - 1}}}}};
      const std::string text = read(workbook(kind, spec));
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4999);
      EXPECT_EQ(logs.count(kTruncated), rows == 5001 ? 1 : 0);
    }
  }
  // A row repeated a million times is never expanded past the limit.
  test::LogCapture logs;
  const std::string text =
      read(workbook("ods", {{"sheets", {{{"name", "S"}, {"rows", json::array({{"r", 1}})}, {"repeat_last_row", 999999}}}}}));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4999);
  EXPECT_EQ(logs.count(kTruncated), 1);
}

// An OOXML package with the given worksheet parts (missing parts named in the relationships
// stay missing).
std::vector<test::ZipFixtureEntry> ooxml(const std::vector<std::pair<std::string, std::string>>& sheets) {
  std::string workbook = "<workbook xmlns:r=\"rel\"><sheets>";
  std::string rels = "<Relationships>";
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string id = "rId" + std::to_string(i + 1);
    workbook += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"" + id + "\"/>";
    rels += "<Relationship Id=\"" + id + "\" Target=\"worksheets/sheet" + std::to_string(i + 1) + ".xml\"/>";
  }
  std::vector<test::ZipFixtureEntry> entries = {{"xl/workbook.xml", workbook + "</sheets></workbook>"},
                                                {"xl/_rels/workbook.xml.rels", rels + "</Relationships>"}};
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    if (!sheets[i].second.empty()) entries.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheets[i].second});
  }
  return entries;
}

TEST_F(Sheets, HostileAndBrokenWorkbooks) {
  const std::string claims_a_million =
      "<worksheet><dimension ref=\"A1:C1048576\"/><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>one</t></is>"
      "</c><c r=\"C1\"><v>2</v></c></row><row r=\"3\"><c r=\"B3\" t=\"e\"><v>#DIV/0!</v></c><c r=\"C3\" "
      "t=\"str\"><f>A1</f><v> cached </v></c></row><row r=\"4\"><c r=\"XFE4\"><v>9</v></c></row></sheetData></worksheet>";
  const auto book = dir_.path() / "hostile.xlsx";
  test::write_zip(book, ooxml({{"Good", claims_a_million},
                               {"Missing", ""},
                               {"Broken", "<worksheet><sheetData><row><c><v>1</v></row></sheetData></worksheet>"},
                               {"Bomb", "<worksheet><sheetData/></worksheet>"}}));
  test::set_recorded_size(book, "xl/worksheets/sheet4.xml", 300u * 1024 * 1024);
  EXPECT_EQ(read(book), "[Good]\none\t\t2\n\t\tcached");
  EXPECT_EQ(logs_.count(kSkipped), 3);
  const auto bomb = logs_.events().back();
  EXPECT_EQ(bomb.fields.at("sheet"), "Bomb");
  EXPECT_NE(bomb.fields.at("error").find("it may be a ZIP bomb"), std::string::npos) << bomb.fields.at("error");
}

TEST_F(Sheets, TheExtensionChoosesTheReader) {
  const json spec = {{"sheets", {{{"name", "S"}, {"rows", json::array({{"legacy"}})}}}}};
  const auto xls = workbook("xls", spec);
  const auto misnamed = dir_.path() / "misnamed.xlsx";
  const auto bare = dir_.path() / "bare";
  std::filesystem::copy_file(xls, misnamed);
  std::filesystem::copy_file(xls, bare);
  const auto text_file = dir_.path() / "notes.ods";
  test::write_file(text_file, "not a workbook");
  const auto binary = dir_.path() / "book.xlsb";
  std::filesystem::copy_file(xls, binary);

  EXPECT_EQ(read(bare), "legacy");
  for (const auto& p : {misnamed, text_file, binary, dir_.path() / "missing.xlsx"}) {
    auto text = documents::extract_spreadsheet_text(p);
    ASSERT_FALSE(text) << p;
    EXPECT_EQ(text.error().message, "failed to open spreadsheet " + p.string());
  }
}

// The real program in its sheet mode.
TEST_F(Sheets, SheetModeOfTheProgram) {
  const auto book = workbook("xlsx", {{"sheets", {{{"name", "S"}, {"rows", json::array({{"a", "b"}, {"  ", nullptr}, {"c", nullptr}})}}}}});
  auto ok = test::run_subprocess({.program = test::desktop_exe(), .args = {"--extract-sheet", book.string()}});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "a\tb\nc\t");  // unchanged: no trailing line break, trailing tab kept
  EXPECT_EQ(ok.err, "");

  const auto bad = dir_.path() / "bad.xlsx";
  test::write_file(bad, "nope");
  auto failed = test::run_subprocess({.program = test::desktop_exe(), .args = {"--extract-sheet", bad.string()}});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "spreadsheet extraction failed for " + bad.string() + ": failed to open spreadsheet " +
                            bad.string() + "\n");

  documents::ExtractorRunOptions program;
  program.program = test::desktop_exe();
  auto text = documents::run_extractor_child(documents::kExtractSheetFlag, book, "spreadsheet", program);
  ASSERT_TRUE(text) << text.error().chain();
  EXPECT_EQ(*text, "a\tb\nc");  // the runner trims
  auto skipped = documents::run_extractor_child(documents::kExtractSheetFlag, bad, "spreadsheet", program);
  ASSERT_TRUE(skipped);
  EXPECT_EQ(*skipped, "");
  const auto warning = logs_.find("spreadsheet parser subprocess failed (corrupt/oversized input?) — skipping file");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->fields.at("stderr"), "spreadsheet extraction failed for " + bad.string() +
                                              ": failed to open spreadsheet " + bad.string());
}

class SheetChild : public ::testing::Test {
 protected:
  documents::ExtractorRunOptions script(const std::string& body) {
    const auto p = dir_.path() / ("child" + std::to_string(++count_) + ".sh");
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
    documents::ExtractorRunOptions o;
    o.program = p;
    return o;
  }
  test::TempDir dir_;
  test::LogCapture logs_;
  int count_ = 0;
};

TEST_F(SheetChild, CrashInvalidUtf8AndOversizedOutput) {
  const auto book = dir_.path() / "b.xlsx";
  auto crash = documents::run_extractor_child("--extract-sheet", book, "spreadsheet", script("kill -SEGV $$"));
  ASSERT_TRUE(crash);
  EXPECT_EQ(*crash, "");
  EXPECT_EQ(logs_.find("spreadsheet parser subprocess failed (corrupt/oversized input?) — skipping file")->fields.at("code"),
            "139");
  auto bad = documents::run_extractor_child("--extract-sheet", book, "spreadsheet", script("printf 'a\\377b'"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "spreadsheet parser subprocess produced invalid UTF-8");

  // 70 MiB of output and 1 MiB of errors: 64 MiB and 64 KiB kept, the rest drained; a
  // three-byte character cut by the limit goes whole.
  auto big = documents::run_extractor_child(
      "--extract-sheet", book, "spreadsheet",
      script("head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 67108863 /dev/zero | tr '\\0' x; "
             "printf '\\342\\202\\254'; head -c 6000000 /dev/zero | tr '\\0' y"));
  ASSERT_TRUE(big) << big.error().chain();
  EXPECT_EQ(big->size(), 67108863u);
}

TEST_F(SheetChild, HungChildIsKilledAfterThirtySeconds) {
  base::ManualClock clock;
  auto options = script("exec sleep 45");
  options.clock = &clock;
  auto pending = std::async(std::launch::async, [&] {
    return documents::run_extractor_child("--extract-sheet", dir_.path() / "b.xlsx", "spreadsheet", options);
  });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(std::chrono::seconds(30));
  auto text = pending.get();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "");
  EXPECT_EQ(logs_.messages(), (std::vector<std::string>{"spreadsheet parser subprocess timed out — killed by watchdog",
                                                        "spreadsheet parser subprocess failed (corrupt/oversized input?) — skipping file"}));
}

}  // namespace
}  // namespace vantlecor
