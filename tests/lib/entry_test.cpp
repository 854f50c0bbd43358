// The entry point, exercised by running the built program with real argument lists.
#include "lib/entry.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "support/build_paths.h"
#include "support/pdf_fixture.h"
#include "support/temp_dir.h"

extern char** environ;

namespace vantlecor {
namespace {

struct ProgramRun {
  int code;
  std::string out;
  std::string err;
};

ProgramRun run_program(std::vector<std::string> args) {
  auto child = platform::ChildProcess::spawn({vantlecor::test::desktop_exe(), std::move(args)});
  EXPECT_TRUE(child.has_value());
  auto output = (*child)->read_all();
  auto code = (*child)->wait();
  return {code.value_or(-1), output ? output->out : "", output ? output->err : ""};
}

// Starts the program, reads its standard output until `marker` appears, then sends SIGTERM
// and returns the exit status and everything it printed.
ProgramRun run_until_marker_then_stop(const std::vector<std::string>& args, std::string_view marker) {
  int pipefd[2];
  EXPECT_EQ(::pipe2(pipefd, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
  std::vector<std::string> storage{vantlecor::test::desktop_exe()};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);

  std::string out;
  char buf[4096];
  bool signalled = false;
  for (;;) {
    ssize_t n = ::read(pipefd[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (!signalled && out.find(marker) != std::string::npos) {
      ::kill(pid, SIGTERM);
      signalled = true;
    }
  }
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), out, ""};
}

class EntryPoint : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
    ::setenv("NO_COLOR", "1", 1);
    ::unsetenv("VANTLECOR_LOG");
  }
  test::TempDir dir_;
};

TEST(EntryMode, ExactArgumentListsPickTheWorkerModes) {
  using lib::EntryMode;
  const std::string exe = "/opt/vantlecor_desktop";
  struct Case {
    std::vector<std::string> args;
    EntryMode mode;
  };
  const std::vector<Case> cases = {
      {{exe}, EntryMode::Application},
      {{exe, "vantlecor://callback?token=x"}, EntryMode::Application},
      {{exe, "--embed-worker", "model.onnx", "tokenizer.json"}, EntryMode::EmbedWorker},
      {{exe, "--embed-worker", "model.onnx"}, EntryMode::Application},
      {{exe, "--extract-pdf", "a.pdf"}, EntryMode::ExtractPdf},
      {{exe, "--extract-pdf"}, EntryMode::Application},
      {{exe, "--extract-pdf", "a.pdf", "b.pdf"}, EntryMode::Application},
      {{exe, "--EXTRACT-PDF", "a.pdf"}, EntryMode::Application},
      {{exe, "--extract-pdf=a.pdf", "b.pdf"}, EntryMode::Application},
      {{exe, "--extract-pd", "a.pdf"}, EntryMode::Application},
      {{exe, "--extract-sheet", "a.xlsx"}, EntryMode::ExtractSheet},
      {{exe, "--extract-sheet"}, EntryMode::Application},
      {{exe, "a.pdf", "--extract-pdf"}, EntryMode::Application},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lib::select_entry_mode(c.args), c.mode) << ::testing::PrintToString(c.args);
  }
}

TEST_F(EntryPoint, PdfModePrintsTheTrimmedTextWithoutALineEnd) {
  const auto pdf = dir_.path() / "report.pdf";
  // A blank first page and blank lines make the raw text start with line feeds; the last
  // line ends in spaces and an ideographic space.
  test::write_pdf(pdf, {{}, {"   ", "First line", "", "Second line   \u3000"}});
  const ProgramRun run = run_program({"--extract-pdf", pdf.string()});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "");
  ASSERT_FALSE(run.out.empty());
  EXPECT_TRUE(run.out.starts_with("First line")) << run.out;
  EXPECT_TRUE(run.out.ends_with("Second line")) << run.out;
}

TEST_F(EntryPoint, PdfModeFailuresGoToStandardErrorWithStatusOne) {
  const auto missing = (dir_.path() / "missing.pdf").string();
  const auto not_pdf = dir_.path() / "notes.pdf";
  std::FILE* f = std::fopen(not_pdf.c_str(), "w");
  std::fputs("just some text, not a document\n", f);
  std::fclose(f);

  const ProgramRun missing_run = run_program({"--extract-pdf", missing});
  EXPECT_EQ(missing_run.code, 1);
  EXPECT_EQ(missing_run.out, "");
  EXPECT_EQ(missing_run.err, "failed to read " + missing + ": No such file or directory\n");

  const ProgramRun bad_run = run_program({"--extract-pdf", not_pdf.string()});
  EXPECT_EQ(bad_run.code, 1);
  EXPECT_EQ(bad_run.out, "");
  const std::string prefix = "PDF extraction failed for " + not_pdf.string() + ": ";
  EXPECT_TRUE(bad_run.err.starts_with(prefix)) << bad_run.err;
  EXPECT_GT(bad_run.err.size(), prefix.size() + 1);
  EXPECT_TRUE(bad_run.err.ends_with("\n"));
  EXPECT_EQ(std::count(bad_run.err.begin(), bad_run.err.end(), '\n'), 1);
}

TEST_F(EntryPoint, WhiteSpaceOnlyPdfPrintsNothing) {
  const auto pdf = dir_.path() / "blank.pdf";
  test::write_pdf(pdf, {{"    ", "\u3000 \u00a0"}, {}});
  const ProgramRun run = run_program({"--extract-pdf", pdf.string()});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

TEST_F(EntryPoint, WorkersWithoutWhatTheyNeedFailPlainly) {
  const ProgramRun sheet = run_program({"--extract-sheet", "book.xlsx"});
  EXPECT_EQ(sheet.code, 1);
  EXPECT_EQ(sheet.out, "");
  EXPECT_EQ(sheet.err,
            "spreadsheet extraction failed for book.xlsx: failed to open spreadsheet book.xlsx\n");

  // The embedding worker runs in this mode; without its model it says so on both streams.
  const ProgramRun embed = run_program({"--embed-worker", "model.onnx", "tokenizer.json"});
  EXPECT_EQ(embed.code, 1);
  EXPECT_TRUE(embed.out.starts_with(R"({"error":"failed to load ONNX model from model.onnx: )")) << embed.out;
  EXPECT_TRUE(embed.err.starts_with("[embed-worker pid=")) << embed.err;
}

TEST_F(EntryPoint, OtherArgumentListsStartTheApplicationWhichStopsCleanlyOnSigterm) {
  const std::vector<std::vector<std::string>> starts = {
      {},
      {"--extract-pdf"},
      {"--extract-pdf", "a.pdf", "b.pdf"},
      {"--EXTRACT-PDF", "a.pdf"},
      {"--extract-pdf=a.pdf"},
      {"--embed-worker", "model.onnx"},
  };
  for (const auto& args : starts) {
    const ProgramRun run = run_until_marker_then_stop(args, "vantlecor_desktop started");
    EXPECT_EQ(run.code, 0) << ::testing::PrintToString(args);
    EXPECT_NE(run.out.find(" INFO vantlecor_desktop_lib: vantlecor_desktop started version=\""), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("vantlecor_desktop stopping"), std::string::npos) << run.out;
  }
  // The log file in the data root got both lines, the last one drained at exit.
  const auto logs = dir_.path() / "VantlecorDesktop" / "logs";
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(logs)) {
    ++files;
    std::FILE* f = std::fopen(entry.path().c_str(), "r");
    std::string content;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) content.append(buf, n);
    std::fclose(f);
    EXPECT_NE(content.find("vantlecor_desktop stopping"), std::string::npos) << content;
  }
  EXPECT_GE(files, 1u);
}

}  // namespace
}  // namespace vantlecor
