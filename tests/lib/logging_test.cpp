// The logging pipeline: filter grammar, line format, daily files, retention and overflow,
// all driven by a manual clock and injected streams and folders.
#include "lib/logging.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "support/temp_dir.h"

namespace vantlecor {
namespace {

using namespace std::chrono;
using log::Level;

base::SystemTime at(int y, unsigned m, unsigned d, int hh, int mm, int ss, int micros = 0) {
  return sys_days{year{y} / month{m} / day{d}} + hours(hh) + minutes(mm) + seconds(ss) + microseconds(micros);
}

// A FILE* backed by memory, standing in for standard output or standard error.
class MemoryStream {
 public:
  MemoryStream() : file_(open_memstream(&buf_, &size_)) {}
  ~MemoryStream() {
    std::fclose(file_);
    std::free(buf_);
  }
  std::FILE* file() { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(buf_, size_);
  }

 private:
  char* buf_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

void emit_to(log::Sink& sink, Level level, std::string_view target, std::string_view message,
             std::initializer_list<log::Field> fields = {}) {
  sink.consume(log::Event{level, target, message, fields});
}

TEST(LogFilter, DirectivesDecideByLongestMatchingTarget) {
  constexpr std::string_view overlay = "vantlecor_desktop_lib::overlay";
  constexpr std::string_view storage = "vantlecor_desktop_lib::storage";
  struct Case {
    const char* env;  // null: unset
    Level level;
    std::string_view target;
    bool passes;
  };
  const Case cases[] = {
      {nullptr, Level::Info, storage, true},
      {nullptr, Level::Error, storage, true},
      {nullptr, Level::Debug, storage, false},
      {"warn", Level::Warn, storage, true},
      {"warn", Level::Info, storage, false},
      {"vantlecor_desktop_lib::overlay=error,info", Level::Warn, overlay, false},
      {"vantlecor_desktop_lib::overlay=error,info", Level::Error, overlay, true},
      {"vantlecor_desktop_lib::overlay=error,info", Level::Info, storage, true},
      // A target prefix covers the targets below it; the longer directive wins.
      {"vantlecor_desktop_lib=warn,vantlecor_desktop_lib::capture=info", Level::Info,
       "vantlecor_desktop_lib::capture::uia", true},
      {"vantlecor_desktop_lib=warn,vantlecor_desktop_lib::capture=info", Level::Info, storage, false},
      // Of two directives with the same target, the later counts.
      {"local_fetch=error,local_fetch=info", Level::Info, "local_fetch", true},
      {"info,warn", Level::Info, storage, false},
      // A target alone means every level; targets no directive names do not pass.
      {"local_fetch", Level::Info, "local_fetch", true},
      {"local_fetch", Level::Info, storage, false},
      // Levels as numbers and in any letter case; empty items ignored.
      {",2,,", Level::Warn, storage, true},
      {"2", Level::Info, storage, false},
      {"WaRn", Level::Info, storage, false},
      {"local_fetch=0,info", Level::Error, "local_fetch", false},
      {"off", Level::Error, storage, false},
      // One bad directive discards the whole variable: back to "info".
      {"info,capture::trace=loud", Level::Info, storage, true},
      {"error,capture::trace=loud", Level::Warn, storage, true},
      {"warn,=info", Level::Info, storage, true},
      {"warn,a=b=c", Level::Info, storage, true},
      {"warn,storage[span]=info", Level::Info, storage, true},
      {"warn,\xff", Level::Info, storage, true},
      // Set but empty: nothing passes.
      {"", Level::Error, storage, false},
  };
  for (const Case& c : cases) {
    const lib::LogFilter filter = lib::LogFilter::from_env_value(c.env);
    EXPECT_EQ(filter.enabled(c.level, c.target), c.passes)
        << "filter " << (c.env ? c.env : "<unset>") << " level " << static_cast<int>(c.level) << " target " << c.target;
  }
}

TEST(LogLineFormat, PlainLineHasTimestampLevelTargetMessageAndFields) {
  const std::string line = lib::format_log_line(
      at(2026, 12, 15, 21, 30, 53, 123456), Level::Warn, "vantlecor_desktop_lib::overlay", "style change failed",
      {log::text("label", "hud \"main\"\n\\x"), log::display("code", 5)}, false);
  EXPECT_EQ(line,
            "2026-12-15T21:30:53.123456Z  WARN vantlecor_desktop_lib::overlay: style change failed "
            "label=\"hud \\\"main\\\"\\n\\\\x\" code=5\n");

  const struct {
    Level level;
    std::string_view label;
  } levels[] = {{Level::Error, "ERROR"}, {Level::Warn, " WARN"}, {Level::Info, " INFO"}};
  for (const auto& l : levels) {
    EXPECT_EQ(lib::format_log_line(at(2026, 1, 2, 3, 4, 5), l.level, "t", "m", {}, false),
              "2026-01-02T03:04:05.000000Z " + std::string(l.label) + " t: m\n");
  }
}

TEST(LogLineFormat, ColourMarksTheLevelAndNoColorTurnsItOff) {
  const std::string coloured = lib::format_log_line(at(2026, 1, 2, 3, 4, 5), Level::Error, "t", "m", {}, true);
  EXPECT_NE(coloured.find("\x1b[31mERROR\x1b[0m"), std::string::npos);
  EXPECT_NE(lib::format_log_line(at(2026, 1, 2, 3, 4, 5), Level::Warn, "t", "m", {}, true).find("\x1b[33m"),
            std::string::npos);
  EXPECT_NE(lib::format_log_line(at(2026, 1, 2, 3, 4, 5), Level::Info, "t", "m", {}, true).find("\x1b[32m"),
            std::string::npos);

  EXPECT_TRUE(lib::console_colour_from_env(nullptr));
  EXPECT_TRUE(lib::console_colour_from_env(""));
  EXPECT_TRUE(lib::console_colour_from_env("\xff"));
  EXPECT_FALSE(lib::console_colour_from_env("1"));
}

class LogPipelineTest : public ::testing::Test {
 protected:
  lib::LogPipelineOptions options(std::optional<std::filesystem::path> folder) {
    lib::LogPipelineOptions o;
    o.filter = lib::LogFilter::from_env_value(nullptr);
    o.console = console_.file();
    o.colour = false;
    o.folder = std::move(folder);
    o.diagnostics = diagnostics_.file();
    o.clock = &clock_;
    return o;
  }
  std::filesystem::path logs() const { return dir_.path() / "data" / "logs"; }

  test::TempDir dir_;
  base::ManualClock clock_{at(2026, 12, 15, 23, 59, 59)};
  MemoryStream console_;
  MemoryStream diagnostics_;
};

TEST_F(LogPipelineTest, EventsThatPassReachConsoleAndTheDailyFileByUtcDate) {
  // The local time zone must not matter: far east of UTC the local date is already the 16th.
  const char* old_tz = std::getenv("TZ");
  const std::string saved_tz = old_tz ? old_tz : "";
  ::setenv("TZ", "Pacific/Kiritimati", 1);
  ::tzset();
  {
    lib::LogPipeline pipeline(options(logs()));  // the folder does not exist yet: it is created
    ASSERT_TRUE(pipeline.has_file());
    emit_to(pipeline, Level::Info, "vantlecor_desktop_lib::storage", "before midnight");
    emit_to(pipeline, Level::Debug, "vantlecor_desktop_lib::storage", "filtered out");
    clock_.advance(seconds(2));
    emit_to(pipeline, Level::Warn, "vantlecor_desktop_lib::storage", "after midnight", {log::text("path", "a")});
    ASSERT_TRUE(pipeline.flush(seconds(10)));
  }
  ::setenv("TZ", saved_tz.c_str(), 1);
  ::tzset();

  EXPECT_EQ(console_.text(),
            "2026-12-15T23:59:59.000000Z  INFO vantlecor_desktop_lib::storage: before midnight\n"
            "2026-12-16T00:00:01.000000Z  WARN vantlecor_desktop_lib::storage: after midnight path=\"a\"\n");
  EXPECT_EQ(names_in(logs()), (std::set<std::string>{"vantlecor.2026-12-15.log", "vantlecor.2026-12-16.log"}));
  EXPECT_EQ(read_text(logs() / "vantlecor.2026-12-15.log"),
            "2026-12-15T23:59:59.000000Z  INFO vantlecor_desktop_lib::storage: before midnight\n");
  EXPECT_EQ(read_text(logs() / "vantlecor.2026-12-16.log"),
            "2026-12-16T00:00:01.000000Z  WARN vantlecor_desktop_lib::storage: after midnight path=\"a\"\n");
}

TEST_F(LogPipelineTest, TwoStartsOnOneDayAppendToTheSameFile) {
  for (const char* message : {"first run", "second run"}) {
    lib::LogPipeline pipeline(options(logs()));
    emit_to(pipeline, Level::Error, "t", message);
    ASSERT_TRUE(pipeline.flush(seconds(10)));
  }
  EXPECT_EQ(read_text(logs() / "vantlecor.2026-12-15.log"),
            "2026-12-15T23:59:59.000000Z ERROR t: first run\n"
            "2026-12-15T23:59:59.000000Z ERROR t: second run\n");
}

TEST_F(LogPipelineTest, RetentionKeepsSevenLogFilesAndLeavesOtherFilesAlone) {
  std::filesystem::create_directories(logs());
  // Eight log files, oldest first (creation order and modification time agree), none today's.
  const std::vector<std::string> old_logs = {
      "vantlecor.2026-12-01.log", "vantlecor-old.log",        "vantlecor.2026-12-03.log", "vantlecor.2026-12-04.log",
      "vantlecor.2026-12-05.log", "vantlecor.2026-12-06.log", "vantlecor.2026-12-07.log", "vantlecor.2026-12-08.log"};
  const auto base_time = std::filesystem::file_time_type::clock::now() - hours(100);
  for (std::size_t i = 0; i < old_logs.size(); ++i) {
    std::ofstream(logs() / old_logs[i]) << "x\n";
    std::filesystem::last_write_time(logs() / old_logs[i], base_time + hours(i));
  }
  for (const char* other : {"notes.txt", "other.log"}) {
    std::ofstream(logs() / other) << "keep\n";
    std::filesystem::last_write_time(logs() / other, base_time - hours(50));
  }
  std::filesystem::create_directory(logs() / "vantlecor.folder.log");  // not a regular file

  lib::LogPipeline pipeline(options(logs()));
  emit_to(pipeline, Level::Info, "t", "today");
  ASSERT_TRUE(pipeline.flush(seconds(10)));

  std::set<std::string> expected(old_logs.begin() + 2, old_logs.end());
  expected.insert({"vantlecor.2026-12-15.log", "notes.txt", "other.log", "vantlecor.folder.log"});
  EXPECT_EQ(names_in(logs()), expected);
}

TEST_F(LogPipelineTest, RolloverPrunesBeforeOpeningTheNewDay) {
  std::filesystem::create_directories(logs());
  const auto base_time = std::filesystem::file_time_type::clock::now() - hours(100);
  for (int i = 1; i <= 5; ++i) {
    const auto name = fmt::format("vantlecor.2026-12-0{}.log", i);
    std::ofstream(logs() / name) << "x\n";
    std::filesystem::last_write_time(logs() / name, base_time + hours(i));
  }
  lib::LogPipeline pipeline(options(logs()));  // 5 old files + today's = 6
  emit_to(pipeline, Level::Info, "t", "day 15");
  clock_.advance(hours(24));
  emit_to(pipeline, Level::Info, "t", "day 16");  // 7 before the 17th: prune to 6, then open
  clock_.advance(hours(24));
  emit_to(pipeline, Level::Info, "t", "day 17");
  ASSERT_TRUE(pipeline.flush(seconds(10)));
  const auto names = names_in(logs());
  EXPECT_EQ(names.size(), 7u);
  EXPECT_FALSE(names.contains("vantlecor.2026-12-01.log"));
  EXPECT_TRUE(names.contains("vantlecor.2026-12-17.log"));
}

TEST_F(LogPipelineTest, FolderThatCannotBeCreatedDisablesOnlyTheFile) {
  std::ofstream(dir_.path() / "blocker") << "a file where a folder should be";
  lib::LogPipeline pipeline(options(dir_.path() / "blocker" / "logs"));
  EXPECT_FALSE(pipeline.has_file());
  EXPECT_TRUE(diagnostics_.text().starts_with("file logging disabled: ")) << diagnostics_.text();
  EXPECT_EQ(line_count(diagnostics_.text()), 1u);
  emit_to(pipeline, Level::Info, "t", "still on the console");
  EXPECT_EQ(console_.text(), "2026-12-15T23:59:59.000000Z  INFO t: still on the console\n");
}

TEST_F(LogPipelineTest, FullQueueDropsFileLinesButNotConsoleLines) {
  auto o = options(logs());
  o.queue_capacity = 4;
  o.start_writer = false;  // the disk "does not keep up": nothing is taken from the queue yet
  lib::LogPipeline pipeline(std::move(o));
  for (int i = 0; i < 10; ++i) emit_to(pipeline, Level::Info, "t", fmt::format("line {}", i));
  pipeline.start_writer();
  ASSERT_TRUE(pipeline.flush(seconds(10)));
  EXPECT_EQ(line_count(console_.text()), 10u);
  const std::string file = read_text(logs() / "vantlecor.2026-12-15.log");
  EXPECT_EQ(line_count(file), 4u);
  EXPECT_NE(file.find("line 3"), std::string::npos);
  EXPECT_EQ(file.find("line 4"), std::string::npos);
}

TEST_F(LogPipelineTest, InstalledPipelineReceivesEmittedEventsButNeverDebugOrTrace) {
  auto o = options(std::nullopt);
  o.filter = lib::LogFilter::from_env_value("trace");
  lib::LogPipeline pipeline(std::move(o));
  log::Sink* previous = log::install(&pipeline);
  log::debug("t", "debug line");
  log::trace("t", "trace line");
  log::warn("t", "warn line", {log::display("n", 3)});
  log::install(previous);
  log::warn("t", "after uninstall");
  EXPECT_EQ(console_.text(), "2026-12-15T23:59:59.000000Z  WARN t: warn line n=3\n");
}

}  // namespace
}  // namespace vantlecor
