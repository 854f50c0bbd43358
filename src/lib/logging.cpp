#include "lib/logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/channel.h"
#include "base/log_quote.h"
#include "base/task.h"
#include "base/text.h"
#include "platform/paths.h"

namespace vantlecor::lib {
namespace {

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<int> parse_level(std::string_view text) {
  static constexpr std::string_view kNames[] = {"off", "error", "warn", "info", "debug", "trace"};
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '5') return text[0] - '0';
  const std::string lower = base::ascii_lower(text);
  for (int i = 0; i < 6; ++i) {
    if (lower == kNames[i]) return i;
  }
  return std::nullopt;
}

bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  return std::none_of(target.begin(), target.end(), [](char c) {
    return c == '[' || c == ']' || c == '{' || c == '}' || c == '=' || c == ' ' || c == '\t' ||
           static_cast<unsigned char>(c) < 0x20;
  });
}

std::string_view level_label(log::Level level) {
  switch (level) {
    case log::Level::Error: return "ERROR";
    case log::Level::Warn: return " WARN";
    case log::Level::Info: return " INFO";
    case log::Level::Debug: return "DEBUG";
    case log::Level::Trace: return "TRACE";
  }
  return "?????";
}

std::string_view level_colour(log::Level level) {
  switch (level) {
    case log::Level::Error: return "\x1b[31m";
    case log::Level::Warn: return "\x1b[33m";
    case log::Level::Info: return "\x1b[32m";
    case log::Level::Debug: return "\x1b[34m";
    case log::Level::Trace: return "\x1b[35m";
  }
  return "";
}

constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";
constexpr std::string_view kReset = "\x1b[0m";

std::string utc_timestamp(base::SystemTime at) {
  using namespace std::chrono;
  const auto micros = floor<microseconds>(at);
  const auto day = floor<days>(micros);
  const year_month_day ymd{day};
  const hh_mm_ss hms{micros - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), hms.subseconds().count());
}

base::SystemTime next_utc_midnight(base::SystemTime at) {
  using namespace std::chrono;
  return floor<days>(at) + days(1);
}

std::string os_error_text(int err) { return std::strerror(err); }

}  // namespace

// ---- filter ----

std::optional<LogFilter> LogFilter::parse(std::string_view text) {
  LogFilter filter;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view item = trim_ascii(text.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) continue;
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_level(item)) {
        filter.directives_.push_back({"", *level});
      } else if (valid_target(item)) {
        filter.directives_.push_back({std::string(item), 5});
      } else {
        return std::nullopt;
      }
      continue;
    }
    std::string_view target = trim_ascii(item.substr(0, eq));
    auto level = parse_level(trim_ascii(item.substr(eq + 1)));
    if (!valid_target(target) || !level) return std::nullopt;
    filter.directives_.push_back({std::string(target), *level});
  }
  return filter;
}

LogFilter LogFilter::from_env_value(const char* value) {
  static const LogFilter kInfo = *parse("info");
  if (value == nullptr || !base::is_valid_utf8(value)) return kInfo;
  return parse(value).value_or(kInfo);
}

bool LogFilter::enabled(log::Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const Directive& d : directives_) {
    if (target.starts_with(d.target) && (best == nullptr || d.target.size() >= best->target.size())) best = &d;
  }
  return best != nullptr && static_cast<int>(level) <= best->level;
}

// ---- line format ----

std::string format_log_line(base::SystemTime at, log::Level level, std::string_view target, std::string_view message,
                            std::span<const log::Field> fields, bool colour) {
  std::string line;
  line.reserve(64 + target.size() + message.size());
  if (colour) {
    line += kDim;
    line += utc_timestamp(at);
    line += kReset;
    line += ' ';
    line += level_colour(level);
    line += level_label(level);
    line += kReset;
    line += ' ';
    line += kDim;
    line += target;
    line += ':';
    line += kReset;
    line += ' ';
  } else {
    line += utc_timestamp(at);
    line += ' ';
    line += level_label(level);
    line += ' ';
    line += target;
    line += ": ";
  }
  line += message;
  for (const log::Field& f : fields) {
    line += ' ';
    if (colour) line += kItalic;
    line += f.name;
    if (colour) line += kReset;
    line += '=';
    if (f.quoted) {
      log::append_quoted(line, f.value);
    } else {
      line += f.value;
    }
  }
  line += '\n';
  return line;
}

std::string log_file_name(base::SystemTime at) {
  using namespace std::chrono;
  const year_month_day ymd{floor<days>(at)};
  return fmt::format("vantlecor.{:04}-{:02}-{:02}.log", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

// ---- retention ----

void prune_log_folder(const std::filesystem::path& folder, std::size_t keep) {
  struct Candidate {
    std::filesystem::path path;
    std::int64_t created_ns;
    std::int64_t modified_ns;
  };
  std::vector<Candidate> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;  // a folder that can't be listed is not pruned
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    if (!base::is_valid_utf8(name) || !name.starts_with("vantlecor") || !name.ends_with("log")) continue;
    struct statx st {};
    if (::statx(AT_FDCWD, it->path().c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_BTIME | STATX_MTIME, &st) != 0)
      continue;
    if (!S_ISREG(st.stx_mode)) continue;
    auto ns = [](const statx_timestamp& t) { return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    // Creation time where the file system keeps it, else the last change of the contents.
    const std::int64_t modified = ns(st.stx_mtime);
    const std::int64_t created = (st.stx_mask & STATX_BTIME) ? ns(st.stx_btime) : modified;
    files.push_back({it->path(), created, modified});
  }
  if (keep == 0 || files.size() < keep) return;
  std::sort(files.begin(), files.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.created_ns, a.modified_ns, a.path) < std::tie(b.created_ns, b.modified_ns, b.path);
  });
  const std::size_t remove = files.size() - (keep - 1);
  for (std::size_t i = 0; i < remove; ++i) std::filesystem::remove(files[i].path, ec);  // failures are left
}

// ---- file writer ----

class LogPipeline::FileWriter {
 public:
  struct Item {
    base::SystemTime at;
    std::string line;
  };

  FileWriter(std::filesystem::path folder, std::size_t capacity) : folder_(std::move(folder)), queue_(capacity) {}

  ~FileWriter() {
    task_.stop();
    if (fd_ >= 0) ::close(fd_);
  }

  // Prunes the folder and opens the day's file, creating the folder when needed. On failure
  // the reason, naming the failing step.
  std::optional<std::string> open(base::SystemTime now) {
    prune_log_folder(folder_);
    const std::filesystem::path file = folder_ / log_file_name(now);
    fd_ = open_append(file);
    if (fd_ < 0) {
      std::error_code ec;
      std::filesystem::create_directories(folder_, ec);
      if (ec) return fmt::format("failed to create log folder {}: {}", folder_.string(), ec.message());
      fd_ = open_append(file);
      if (fd_ < 0) return fmt::format("failed to open log file {}: {}", file.string(), os_error_text(errno));
    }
    next_rollover_ = next_utc_midnight(now);
    return std::nullopt;
  }

  void start() {
    if (task_.running()) return;
    task_ = base::OwnedTask("log-writer", [this](std::stop_token stop) { run(stop); });
  }

  void push(base::SystemTime at, std::string line) {
    if (queue_.try_send(Item{at, std::move(line)})) accepted_.fetch_add(1);  // a full queue drops the line
  }

  bool flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return written_cv_.wait_for(lock, timeout, [&] { return written_ >= accepted_.load(); });
  }

 private:
  static int open_append(const std::filesystem::path& file) {
    return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  }

  void run(std::stop_token stop) {
    while (auto item = queue_.recv(stop)) {
      write_item(*item);
      {
        std::lock_guard lock(mutex_);
        ++written_;
      }
      written_cv_.notify_all();
    }
  }

  // A line goes to the file of its own UTC day; the first line of a new day rolls over.
  void write_item(const Item& item) {
    if (item.at >= next_rollover_) {
      next_rollover_ = next_utc_midnight(item.at);
      prune_log_folder(folder_);
      int fd = open_append(folder_ / log_file_name(item.at));
      if (fd >= 0) {
        ::close(fd_);
        fd_ = fd;
      }  // else the previous day's file keeps receiving lines
    }
    std::string_view rest = item.line;
    while (!rest.empty()) {
      ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  std::filesystem::path folder_;
  int fd_ = -1;
  base::SystemTime next_rollover_{};
  base::Channel<Item> queue_;
  std::atomic<std::uint64_t> accepted_{0};
  std::mutex mutex_;
  std::condition_variable written_cv_;
  std::uint64_t written_ = 0;
  base::OwnedTask task_;
};

// ---- pipeline ----

LogPipeline::LogPipeline(LogPipelineOptions options)
    : options_(std::move(options)), clock_(options_.clock != nullptr ? options_.clock : &base::real_clock()) {
  if (options_.folder) {
    auto writer = std::make_unique<FileWriter>(*options_.folder, options_.queue_capacity);
    if (auto failure = writer->open(clock_->now())) {
      if (options_.diagnostics != nullptr) {
        std::fprintf(options_.diagnostics, "file logging disabled: %s\n", failure->c_str());
        std::fflush(options_.diagnostics);
      }
    } else {
      file_ = std::move(writer);
      if (options_.start_writer) file_->start();
    }
  }
}

LogPipeline::~LogPipeline() {
  if (file_) file_->flush(std::chrono::seconds(2));
}

bool LogPipeline::has_file() const { return file_ != nullptr; }

void LogPipeline::start_writer() {
  if (file_) file_->start();
}

bool LogPipeline::flush(std::chrono::milliseconds timeout) { return file_ == nullptr || file_->flush(timeout); }

void LogPipeline::consume(const log::Event& event) {
  if (!options_.filter.enabled(event.level, event.target)) return;
  const base::SystemTime now = clock_->now();
  std::string plain = format_log_line(now, event.level, event.target, event.message, event.fields, false);
  if (options_.console != nullptr) {
    const std::string coloured =
        options_.colour ? format_log_line(now, event.level, event.target, event.message, event.fields, true) : "";
    const std::string& line = options_.colour ? coloured : plain;
    ::flockfile(options_.console);
    std::fwrite(line.data(), 1, line.size(), options_.console);
    std::fflush(options_.console);
    ::funlockfile(options_.console);
  }
  if (file_) file_->push(now, std::move(plain));
}

// ---- process-wide installation ----

bool console_colour_from_env(const char* no_color) {
  return !(no_color != nullptr && *no_color != '\0' && base::is_valid_utf8(no_color));
}

namespace {
// Never destroyed: the writer lives as long as the process.
LogPipeline* g_pipeline = nullptr;
}  // namespace

void logging_init() {
  if (g_pipeline != nullptr) return;
  LogPipelineOptions options;
  options.filter = LogFilter::from_env_value(std::getenv("VANTLECOR_LOG"));
  options.colour = console_colour_from_env(std::getenv("NO_COLOR"));
  auto root = platform::app_data_dir();
  options.folder = (root ? *root : std::filesystem::path(platform::kAppFolderName)) / "logs";
  g_pipeline = new LogPipeline(std::move(options));
  log::install(g_pipeline);
  // Whatever way the process ends normally, the last lines get their chance to reach the file.
  std::atexit(logging_flush_at_exit);
}

void logging_flush_at_exit() {
  if (g_pipeline != nullptr) g_pipeline->flush(std::chrono::seconds(2));
}

}  // namespace vantlecor::lib
