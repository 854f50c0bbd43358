// Parsing a file by its type: the reader chosen by extension, the size and text limits, the
// record's fields and metadata, on files written at test time.
#include "documents/parse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "documents/file_read.h"
#include "support/build_paths.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/office_fixtures.h"
#include "support/temp_dir.h"

namespace vantlecor {
namespace {

constexpr const char* kOverLimit = "file exceeds 20 MB limit — skipping";

class Parse : public ::testing::Test {
 protected:
  std::filesystem::path file(const std::string& name, const std::string& bytes) {
    const auto p = dir_.path() / name;
    test::write_file(p, bytes);
    return p;
  }
  std::optional<documents::DocumentRecord> parse(const std::filesystem::path& p) {
    documents::ExtractorRunOptions child;
    child.program = test::desktop_exe();
    auto r = documents::parse_document(p, child);
    EXPECT_TRUE(r) << r.error().chain();
    return r ? std::move(*r) : std::nullopt;
  }
  test::TempDir dir_;
  test::LogCapture logs_;
};

TEST_F(Parse, TheExtensionChoosesTheReader) {
  test::write_office("docx", dir_.path() / "Report.DOCX", {{"paragraphs", nlohmann::json::array({{"Quarter"}})}});
  test::write_office("xlsx", dir_.path() / "Budget.xlsx", {{"sheets", {{{"name", "S"}, {"rows", nlohmann::json::array({{"cell", 1}})}}}}});
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string> text;  // none: passed over
  };
  const std::vector<Case> cases = {
      {"Notes.MD", "# Title\n", "# Title\n"},
      {"notes.md", "plain", "plain"},
      {"data.json", "{\"a\": 1}", "{\"a\": 1}"},
      {"page.html", "<p>kept tags</p>", "<p>kept tags</p>"},
      {"odd.txt", "bad\xff byte", "bad\xEF\xBF\xBD byte"},
      {"bom.txt", "\xEF\xBB\xBFstart", "\xEF\xBB\xBFstart"},
      {"list.csv", "a,b\n1,2\n", "a\tb\n1\t2"},
      {"mail.eml", "Subject: hi\r\n\r\nbody\r\n", "Subject: hi\n\nbody"},
      {"Report.DOCX", "", "Quarter"},
      {"Budget.xlsx", "", "cell\t1"},
      {".bashrc", "export A=1", std::nullopt},
      {"Makefile", "all:", std::nullopt},
      {"archive.tar.gz", "\x1f\x8b", std::nullopt},
      {"ÉTÉ.TXT", "summer", "summer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = dir_.path() / c.name;
    if (!std::filesystem::exists(p)) test::write_file(p, c.bytes);
    auto record = parse(p);
    EXPECT_EQ(record.has_value(), c.text.has_value());
    if (record && c.text) {
      EXPECT_EQ(record->text, *c.text);
      EXPECT_EQ(record->title, c.name);
      EXPECT_EQ(record->source_id, p.string());
    }
  }
  EXPECT_EQ(logs_.count(kOverLimit), 0);
}

TEST_F(Parse, SizeAndTextLimits) {
  const auto at_limit = dir_.path() / "at.txt";
  const auto over_limit = dir_.path() / "over.txt";
  std::ofstream(at_limit).close();
  std::ofstream(over_limit).close();
  std::filesystem::resize_file(at_limit, 20'971'520);
  std::filesystem::resize_file(over_limit, 20'971'521);
  auto at = parse(at_limit);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->text.size(), 1'000'000u);
  EXPECT_EQ(at->metadata["truncated_original_chars"], 20'971'520);
  EXPECT_EQ(at->metadata["file_size"], 20'971'520);
  EXPECT_FALSE(parse(over_limit));
  const auto warning = logs_.find(kOverLimit);
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->fields.at("size"), "20971521");
  EXPECT_EQ(warning->fields.at("max"), "20971520");
  EXPECT_EQ(warning->fields.at("path"), over_limit.string());

  struct Case {
    std::string text;
    std::size_t kept;
    std::optional<std::size_t> original;
  };
  const std::vector<Case> cases = {
      {std::string(1'000'000, 'a'), 1'000'000, std::nullopt},
      {std::string(1'000'001, 'a'), 1'000'000, 1'000'001},
      {std::string(999'999, 'a') + "\xE2\x82\xAC" + "b", 999'999, 1'000'003},
  };
  for (const auto& c : cases) {
    auto record = parse(file("cut.txt", c.text));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->text.size(), c.kept);
    EXPECT_EQ(record->metadata.contains("truncated_original_chars"), c.original.has_value());
    if (c.original) {
      EXPECT_EQ(record->metadata["truncated_original_chars"], *c.original);
    }
  }
}

TEST_F(Parse, AFileThatGrowsPastTheLimitWhileReadIsPassedOver) {
  // A pipe reports size 0 when checked, then delivers more than 20 MiB.
  std::signal(SIGPIPE, SIG_IGN);
  for (const std::string name : {"growing.txt", "growing.eml"}) {
    SCOPED_TRACE(name);
    const auto fifo = dir_.path() / name;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      const std::string chunk(1 << 20, 'g');
      for (int i = 0; i < 22 && fd >= 0; ++i) {
        if (::write(fd, chunk.data(), chunk.size()) < 0) break;
      }
      ::close(fd);
    });
    logs_.clear();
    EXPECT_FALSE(parse(fifo));
    writer.join();
    EXPECT_EQ(logs_.count(kOverLimit), 1);
  }
  auto direct = documents::read_file_within(file("eleven.txt", "eleven byte"), 10);
  ASSERT_FALSE(direct);
  EXPECT_TRUE(direct.error().is(documents::kFileTooLarge));
}

TEST_F(Parse, RecordFieldsAndTimes) {
  const auto p = file("old.txt", "text");
  const timespec times[2] = {{-86400, 0}, {-86400 * 2, 0}};  // 1969
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  auto record = parse(p);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->metadata["file_modified_time"], "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(std::chrono::system_clock::to_time_t(record->timestamp), -86400 * 2);
  const std::string dumped = record->metadata.dump();
  EXPECT_TRUE(dumped.starts_with(R"({"file_size":4,"file_modified_time":"1970-01-01T00:00:00+00:00")")) << dumped;
  if (record->metadata.contains("file_created_time")) {
    EXPECT_TRUE(std::regex_match(record->metadata["file_created_time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00)")));
  }

  const auto odd_name = file("bad\xff name.txt", "x");
  auto odd = parse(odd_name);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->title, "bad\xEF\xBF\xBD name.txt");
  EXPECT_TRUE(odd->source_id.ends_with("/bad\xEF\xBF\xBD name.txt"));
}

TEST_F(Parse, RelativePathsAndMissingFiles) {
  file("rel.md", "relative");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  auto record = parse("rel.md");
  std::filesystem::current_path(before);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->source_id, (dir_.path() / "rel.md").string());
  EXPECT_EQ(record->text, "relative");

  const auto missing = dir_.path() / "missing.md";
  auto failed = documents::parse_document(missing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "failed to read metadata for " + missing.string());
  ASSERT_NE(failed.error().cause, nullptr);

  auto not_zip = documents::parse_document(file("fake.docx", "text"));
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error().message, "failed to read " + (dir_.path() / "fake.docx").string() + " as ZIP archive");
}

}  // namespace
}  // namespace vantlecor
