// The process-wide logging pipeline: one level filter, a console output on standard output
// and a daily file in the data root's "logs" folder written by its own thread. The pieces are
// public so they can be built with an injected clock, streams and folder.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/log.h"

namespace vantlecor::lib {

// Filter directives: "level", "target" or "target=level", comma separated. A target matches
// every target that begins with it; the longest matching target decides, the later of equals.
class LogFilter {
 public:
  // nullopt when any directive is invalid.
  static std::optional<LogFilter> parse(std::string_view text);
  // The filter for the raw variable value (null when unset): invalid, non-UTF-8 or unset
  // text gives "info"; set but empty gives a filter that passes nothing.
  static LogFilter from_env_value(const char* value);

  bool enabled(log::Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;  // empty: every target
    int level;           // 0 off .. 5 trace
  };
  std::vector<Directive> directives_;
};

// One event as a line: UTC timestamp with microseconds, level in five columns, target,
// message and fields, ending in a line feed. `colour` adds ANSI styling.
std::string format_log_line(base::SystemTime at, log::Level level, std::string_view target, std::string_view message,
                            std::span<const log::Field> fields, bool colour);
inline std::string format_log_line(base::SystemTime at, log::Level level, std::string_view target,
                                   std::string_view message, std::initializer_list<log::Field> fields, bool colour) {
  return format_log_line(at, level, target, message, std::span<const log::Field>(fields.begin(), fields.size()),
                         colour);
}

// "vantlecor.YYYY-MM-DD.log" for the UTC date of `at`.
std::string log_file_name(base::SystemTime at);

// Keeps at most `keep` - 1 log files (names beginning "vantlecor" and ending "log") before a
// new one is opened, deleting the oldest by creation time.
void prune_log_folder(const std::filesystem::path& folder, std::size_t keep = 7);

// Console colour from the raw NO_COLOR value (null when unset): off only for a non-empty,
// valid UTF-8 value.
bool console_colour_from_env(const char* no_color);

inline constexpr std::size_t kLogQueueCapacity = 128000;

struct LogPipelineOptions {
  LogFilter filter = LogFilter::from_env_value(nullptr);
  std::FILE* console = stdout;  // null: no console output
  bool colour = true;
  std::optional<std::filesystem::path> folder;  // null: no file output
  std::FILE* diagnostics = stderr;              // where "file logging disabled: " goes
  base::Clock* clock = nullptr;                 // default: the real clock
  std::size_t queue_capacity = kLogQueueCapacity;
  bool start_writer = true;  // false: lines wait in the queue until start_writer()
};

class LogPipeline final : public log::Sink {
 public:
  explicit LogPipeline(LogPipelineOptions options);
  ~LogPipeline() override;

  void consume(const log::Event& event) override;

  bool has_file() const;
  void start_writer();
  // Waits (at most `timeout`) until every queued line is in the file. False on timeout.
  bool flush(std::chrono::milliseconds timeout);

 private:
  class FileWriter;
  LogPipelineOptions options_;
  base::Clock* clock_;
  std::unique_ptr<FileWriter> file_;
};

// Installs the pipeline for this process from VANTLECOR_LOG and NO_COLOR, with the daily
// file in <data root>/logs. Called once, first thing in the application.
void logging_init();

// At exit: gives the file writer at most 2 seconds to write the lines still queued.
void logging_flush_at_exit();

}  // namespace vantlecor::lib
