// PDF text through the extraction child: the real program as the child for real PDFs, small
// shell scripts standing in for children that misbehave.
#include "documents/extractor_child.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/text.h"
#include "documents/pdf_text.h"
#include "support/build_paths.h"
#include "support/log_capture.h"
#include "support/pdf_fixture.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace vantlecor {
namespace {

using documents::ExtractorRunOptions;

constexpr const char* kFailedWarning = "PDF parser subprocess failed (corrupt/oversized input?) — skipping file";
constexpr const char* kEmptyWarning = "PDF produced empty text — likely scanned/image-only (no OCR in Phase 1)";

class PdfExtraction : public ::testing::Test {
 protected:
  ExtractorRunOptions program_options() const {
    ExtractorRunOptions o;
    o.program = vantlecor::test::desktop_exe();
    return o;
  }
  // A stand-in child program: a shell script with the given body.
  ExtractorRunOptions script_options(const std::string& body) {
    const auto script = dir_.path() / ("child" + std::to_string(++scripts_) + ".sh");
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    ::chmod(script.c_str(), 0755);
    ExtractorRunOptions o;
    o.program = script;
    return o;
  }
  std::filesystem::path write_file(const std::string& name, const std::string& content) {
    const auto p = dir_.path() / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

  test::TempDir dir_;
  test::LogCapture logs_;
  int scripts_ = 0;
};

TEST_F(PdfExtraction, RealPdfTextComesBackTrimmedWithInnerBlankLinesKept) {
  const auto pdf = dir_.path() / "report.pdf";
  test::write_pdf(pdf, {{}, {"Quarterly report", "", "Revenue grew.  "}});
  auto text = documents::extract_pdf_text(pdf, program_options());
  ASSERT_TRUE(text.has_value()) << text.error().chain();
  EXPECT_TRUE(text->starts_with("Quarterly report")) << *text;
  EXPECT_TRUE(text->ends_with("Revenue grew.")) << *text;
  EXPECT_NE(text->find("\n\n"), std::string::npos) << *text;
  EXPECT_TRUE(logs_.events().empty());
}

TEST_F(PdfExtraction, PdfReaderGivesRawTextOrAnError) {
  const auto pdf = dir_.path() / "raw.pdf";
  test::write_pdf(pdf, {{}, {"Hello"}});
  std::ifstream in(pdf, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto text = documents::pdf_text_from_bytes(bytes);
  ASSERT_TRUE(text.has_value());
  // The blank first page leaves white space in front: trimming is the child's last step.
  EXPECT_FALSE(text->starts_with("Hello")) << *text;
  EXPECT_EQ(base::trim_unicode(*text), "Hello");

  auto bad = documents::pdf_text_from_bytes("%PDF-1.4 truncated nonsense");
  ASSERT_FALSE(bad.has_value());
  EXPECT_FALSE(bad.error().message.empty());
}

TEST_F(PdfExtraction, NotAPdfGivesEmptyTextAndTheChildsFailureLine) {
  const auto fake = write_file("fake.pdf", "this is plain text with a pdf extension\n");
  auto text = documents::extract_pdf_text(fake, program_options());
  ASSERT_TRUE(text.has_value()) << text.error().chain();
  EXPECT_EQ(*text, "");
  const auto failed = logs_.find(kFailedWarning);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->level, log::Level::Warn);
  EXPECT_EQ(failed->target, "vantlecor_desktop_lib::content::document::subprocess");
  EXPECT_EQ(failed->fields.at("code"), "1");
  EXPECT_EQ(failed->fields.at("path"), fake.string());
  EXPECT_TRUE(failed->fields.at("stderr").starts_with("PDF extraction failed for " + fake.string() + ": "));
  EXPECT_EQ(logs_.count(kEmptyWarning), 1);
}

TEST_F(PdfExtraction, ImageOnlyPdfGivesEmptyTextWithOneWarning) {
  const auto pdf = dir_.path() / "scan.pdf";
  test::write_pdf(pdf, {{}});
  auto text = documents::extract_pdf_text(pdf, program_options());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "");
  EXPECT_EQ(logs_.messages(), std::vector<std::string>{kEmptyWarning});
  EXPECT_EQ(logs_.find(kEmptyWarning)->target, "vantlecor_desktop_lib::content::document::pdf");
}

TEST_F(PdfExtraction, ChildOutputRules) {
  const auto pdf = write_file("any.pdf", "%PDF");
  struct Case {
    std::string script;
    std::optional<std::string> text;   // expected text
    std::optional<std::string> error;  // or expected error
  };
  const std::vector<Case> cases = {
      {R"(printf '\n\n  line one\n\n line two \n\n')", "line one\n\n line two", std::nullopt},
      {R"(printf 'ok\377'; exit 0)", std::nullopt, "PDF parser subprocess produced invalid UTF-8"},
      {R"(printf 'partial'; printf '  bo\377om\n' >&2; exit 3)", "", std::nullopt},
      {R"(kill -9 $$)", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto result = documents::run_extractor_child("--extract-pdf", pdf, "PDF", script_options(c.script));
    if (c.error) {
      ASSERT_FALSE(result.has_value()) << c.script;
      EXPECT_EQ(result.error().message, *c.error);
    } else {
      ASSERT_TRUE(result.has_value()) << c.script << ": " << result.error().chain();
      EXPECT_EQ(*result, *c.text) << c.script;
    }
  }
  const auto events = logs_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].fields.at("code"), "3");
  EXPECT_EQ(events[0].fields.at("stderr"), "bo\xEF\xBF\xBDom");  // trimmed, bad bytes replaced
  EXPECT_EQ(events[1].fields.at("code"), "137");                 // killed by a signal
}

TEST_F(PdfExtraction, ChildGetsExactlyTheModeAndThePath) {
  const auto pdf = write_file("args with space.pdf", "%PDF");
  auto result = documents::run_extractor_child("--extract-sheet", pdf, "spreadsheet",
                                               script_options(R"(printf '%s|' "$#" "$1" "$2")"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, "2|--extract-sheet|" + pdf.string() + "|");
}

TEST_F(PdfExtraction, HungChildIsKilledByTheWatchdogAfterThirtySeconds) {
  base::ManualClock clock;
  auto options = script_options("exec sleep 45");
  options.clock = &clock;
  const auto pdf = write_file("slow.pdf", "%PDF");
  auto pending = std::async(std::launch::async, [&] { return documents::extract_pdf_text(pdf, options); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(std::chrono::seconds(29));
  EXPECT_TRUE(clock.wait_for_sleepers(1));  // still waiting out its time
  clock.advance(std::chrono::seconds(1));
  auto text = pending.get();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "");
  EXPECT_EQ(logs_.messages(), (std::vector<std::string>{"PDF parser subprocess timed out — killed by watchdog",
                                                        kFailedWarning, kEmptyWarning}));
  EXPECT_EQ(logs_.find("PDF parser subprocess timed out — killed by watchdog")->fields.at("timeout_secs"), "30");
  EXPECT_NE(logs_.find(kFailedWarning)->fields.at("code"), "0");
}

TEST_F(PdfExtraction, FinishedChildLeavesNoWatchdogBehind) {
  base::ManualClock clock;
  auto options = script_options("printf done");
  options.clock = &clock;
  auto text = documents::run_extractor_child("--extract-pdf", write_file("x.pdf", "%PDF"), "PDF", options);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "done");
  EXPECT_EQ(clock.sleepers(), 0u);
  EXPECT_TRUE(logs_.events().empty());
}

TEST_F(PdfExtraction, ReaderErrorsAndTheSizeGuard) {
  const auto missing = dir_.path() / "missing.pdf";
  auto stat_error = documents::extract_pdf_text(missing, program_options());
  ASSERT_FALSE(stat_error.has_value());
  EXPECT_EQ(stat_error.error().message, "failed to stat " + missing.string());
  ASSERT_NE(stat_error.error().cause, nullptr);

  ExtractorRunOptions no_program;
  no_program.program = dir_.path() / "no-such-program";
  const auto pdf = write_file("x.pdf", "%PDF");
  auto spawn_error = documents::extract_pdf_text(pdf, no_program);
  ASSERT_FALSE(spawn_error.has_value());
  EXPECT_EQ(spawn_error.error().message, "failed to spawn PDF parser subprocess for " + pdf.string());
  ASSERT_NE(spawn_error.error().cause, nullptr);
  EXPECT_EQ(spawn_error.error().cause->message, "No such file or directory");

  const auto huge = dir_.path() / "huge.pdf";
  std::ofstream(huge).close();
  std::filesystem::resize_file(huge, 20 * 1024 * 1024 + 1);      // sparse: costs no disk
  auto skipped = documents::extract_pdf_text(huge, no_program);  // never spawns
  ASSERT_TRUE(skipped.has_value());
  EXPECT_EQ(*skipped, "");
  const auto warning = logs_.find("PDF exceeds 20 MB size limit — skipping");
  ASSERT_TRUE(warning.has_value());
  EXPECT_EQ(warning->fields.at("size_mb"), "20");

  std::filesystem::resize_file(huge, 20 * 1024 * 1024);  // exactly the limit is still read
  logs_.clear();
  auto at_limit = documents::extract_pdf_text(huge, no_program);
  ASSERT_FALSE(at_limit.has_value());
  EXPECT_EQ(at_limit.error().message, "failed to spawn PDF parser subprocess for " + huge.string());
}

TEST_F(PdfExtraction, ChildReadStopsAtTheSizeLimit) {
  // A pipe passes the size check with size 0, then delivers more than 20 MiB: the child reads
  // no further than the limit and fails with its read line.
  std::signal(SIGPIPE, SIG_IGN);
  const auto fifo = dir_.path() / "growing.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    const std::string chunk(1 << 20, '%');
    for (int i = 0; i < 22 && fd >= 0; ++i) {
      if (::write(fd, chunk.data(), chunk.size()) < 0) break;
    }
    ::close(fd);
  });
  auto result = test::run_subprocess({.program = test::desktop_exe(), .args = {"--extract-pdf", fifo.string()}});
  writer.join();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "failed to read " + fifo.string() + ": the file is larger than 20971520 bytes\n");
}

}  // namespace
}  // namespace vantlecor
