// The document readers on generated files, each beside a floor measured in the same run on the
// same input:
//   (a) DOCX, PPTX and XLSX text extraction (in process, without the child) — floor: libzip's
//       plain decompression of the same entries                                  — aim <= 3x
//   (b) CSV of 10,000 rows — floor: reading the file and splitting it at line feeds — aim <= 4x
//   (c) EML — floor: GMime's bare parse of the same bytes                          — aim <= 1.5x
//   (d) parse_document of a 1 MB text file — floor: reading the file              — aim <= 1.5x
// Prints the median time of each and the ratios. Usage: document_read_bench
#include <gmime/gmime.h>
#include <zip.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/fs.h"
#include "documents/csv.h"
#include "documents/docx.h"
#include "documents/eml.h"
#include "documents/parse.h"
#include "documents/pptx.h"
#include "documents/sheet.h"
#include "median_time.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace {

namespace documents = vantlecor::documents;
namespace test = vantlecor::test;

constexpr int kRounds = 15;

// A sentence of ordinary words, different for every i, so the packages compress as real
// documents do rather than as one repeated phrase.
std::string words(int i) {
  static const char* const kWords[] = {"quarterly", "report", "revenue", "grew", "in", "the", "north", "region",
                                       "while", "costs", "fell", "after", "we", "moved", "suppliers", "and",
                                       "hired", "two", "engineers", "for", "support", "team", "figures", "&amp;",
                                       "notes", "follow", "below", "with", "details", "per", "month", "plan"};
  std::uint32_t state = static_cast<std::uint32_t>(i) * 2654435761u + 12345u;
  std::string out = "Paragraph " + std::to_string(i);
  for (int k = 0; k < 10; ++k) {
    state = state * 1103515245u + 12345u;
    out += ' ';
    out += kWords[(state >> 16) % 32];
  }
  return out;
}

// Every entry of the package decompressed into memory and dropped.
void decompress_all(const std::filesystem::path& file) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
  const zip_int64_t n = zip_get_num_entries(archive, 0);
  std::vector<char> buffer(1 << 16);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    while (zip_fread(f, buffer.data(), buffer.size()) > 0) {
    }
    zip_fclose(f);
  }
  zip_discard(archive);
}

void report(const char* name, double measured, double floor, double aim) {
  std::printf("%-34s %10.1f us   floor %10.1f us   ratio %5.2f   aim <= %.1fx %s\n", name, measured, floor,
              measured / floor, aim, measured / floor <= aim ? "" : "  (over)");
}

}  // namespace

int main() {
  test::TempDir dir;

  // (a) A 2,000-paragraph document, a 200-slide deck and a 5,000-row sheet.
  std::string body;
  for (int i = 0; i < 2000; ++i) body += "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>" + words(i) + "</w:t></w:r></w:p>";
  const auto docx = dir.path() / "report.docx";
  test::write_zip(docx, {{"word/document.xml", "<w:document xmlns:w=\"w\"><w:body>" + body + "</w:body></w:document>"}});
  std::vector<test::ZipFixtureEntry> slides;
  for (int s = 1; s <= 200; ++s) {
    slides.push_back({"ppt/slides/slide" + std::to_string(s) + ".xml",
                      test::slide_xml({{"Slide " + std::to_string(s)}, {words(s), " and more"}, {words(s + 1)}})});
  }
  const auto pptx = dir.path() / "deck.pptx";
  test::write_zip(pptx, slides);
  std::string sheet = "<worksheet><sheetData>";
  for (int r = 1; r <= 5000; ++r) {
    sheet += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"inlineStr\"><is><t>item " +
             std::to_string(r) + "</t></is></c><c r=\"B" + std::to_string(r) + "\"><v>" + std::to_string(r * 2.5) +
             "</v></c><c r=\"C" + std::to_string(r) + "\"><v>45356.25</v></c></row>";
  }
  const auto xlsx = dir.path() / "book.xlsx";
  test::write_zip(xlsx, {{"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>"},
                         {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
                         {"xl/worksheets/sheet1.xml", sheet + "</sheetData></worksheet>"}});
  for (const auto& [name, file, read] :
       std::vector<std::tuple<const char*, std::filesystem::path, std::function<void()>>>{
           {"DOCX text (2,000 paragraphs)", docx, [&] { (void)documents::extract_docx_text(docx); }},
           {"PPTX text (200 slides)", pptx, [&] { (void)documents::extract_pptx_text(pptx); }},
           {"XLSX text (5,000 rows, in process)", xlsx, [&] { (void)documents::extract_spreadsheet_text(xlsx); }}}) {
    const double floor = bench_median_us(kRounds, [&, file = file] { decompress_all(file); });
    report(name, bench_median_us(kRounds, read), floor, 3.0);
  }

  // (b) 10,000 rows with quoted fields.
  std::string csv = "id,name,city,note\n";
  for (int r = 0; r < 10000; ++r) csv += std::to_string(r) + ",\"Name " + std::to_string(r) + "\", Oslo ,\"a, b\"\n";
  const auto csv_file = dir.path() / "data.csv";
  test::write_file(csv_file, csv);
  const double csv_floor = bench_median_us(kRounds, [&] {
    auto bytes = vantlecor::base::read_file(csv_file);
    std::vector<std::string_view> lines;
    std::string_view rest = *bytes;
    for (auto at = rest.find('\n'); at != std::string_view::npos; at = rest.find('\n')) {
      lines.push_back(rest.substr(0, at));
      rest.remove_prefix(at + 1);
    }
  });
  report("CSV text (10,000 rows)", bench_median_us(kRounds, [&] { (void)documents::extract_csv_text(csv_file); }),
         csv_floor, 4.0);

  // (c) A 40 KB multipart/alternative message.
  std::string plain, html;
  for (int i = 0; i < 150; ++i) {
    plain += words(i) + "\r\n";
    html += "<p>" + words(i) + "</p>\r\n";
  }
  const std::string eml = "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nSubject: =?UTF-8?Q?Q3_r=C3=A9port?=\r\n"
                          "Date: Tue, 5 Mar 2024 14:07:09 +0000\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; "
                          "boundary=\"zz\"\r\n\r\n--zz\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + plain +
                          "\r\n--zz\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html + "\r\n--zz--\r\n";
  const auto eml_file = dir.path() / "mail.eml";
  test::write_file(eml_file, eml);
  (void)documents::extract_eml_text(eml_file);  // initialises the parser once
  const double eml_floor = bench_median_us(kRounds * 4, [&] {
    auto bytes = vantlecor::base::read_file(eml_file);
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes->data(), bytes->size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(message);
    g_object_unref(parser);
    g_object_unref(stream);
  });
  report("EML text (40 KB message)", bench_median_us(kRounds * 4, [&] { (void)documents::extract_eml_text(eml_file); }),
         eml_floor, 1.5);

  // (d) A 1 MB text file.
  std::string text;
  for (int i = 0; text.size() < 1'000'000; ++i) text += words(i) + "\n";
  text.resize(1'000'000);
  const auto txt = dir.path() / "notes.txt";
  test::write_file(txt, text);
  const double read_floor = bench_median_us(kRounds, [&] { (void)vantlecor::base::read_file(txt); });
  report("parse_document (1 MB text)", bench_median_us(kRounds, [&] { (void)documents::parse_document(txt); }),
         read_floor, 1.5);
  return 0;
}
