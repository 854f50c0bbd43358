#include "documents/csv.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/fs.h"
#include "base/log.h"
#include "base/text.h"

namespace vantlecor::documents {
namespace {

constexpr std::string_view kCsvTarget = "vantlecor_desktop_lib::content::document::csv_parser";
constexpr std::size_t kBufferSize = 8 * 1024;

// One record's fields, unquoted, stored back to back; reused from record to record.
struct Record {
  std::string bytes;
  std::vector<std::size_t> ends;  // where each field ends in `bytes`

  void clear() {
    bytes.clear();
    ends.clear();
  }
  std::string_view field(std::size_t i) const {
    const std::size_t start = i == 0 ? 0 : ends[i - 1];
    return std::string_view(bytes).substr(start, ends[i] - start);
  }
};

// The bytes that end an unquoted run.
bool is_special(char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; }

// Reads records one at a time from a file descriptor through a fixed buffer.
class RecordReader {
 public:
  explicit RecordReader(int fd) : fd_(fd) {}

  // Reads the next record into `record`: true when there was one, false at the end of the
  // input. A record is never empty: empty lines are skipped.
  base::Result<bool> next(Record& record) {
    record.clear();
    enum class In { Start, Unquoted, Quoted, QuoteInQuoted } state = In::Start;
    bool any = false;  // the record has begun
    std::size_t field_start = 0;
    for (;;) {
      if (at_ == size_ && !VTRY(fill())) {
        if (!any) return false;
        record.ends.push_back(record.bytes.size());
        return true;
      }
      const char ch = buffer_[at_++];
      if (skip_line_feed_) {
        skip_line_feed_ = false;
        if (ch == '\n') continue;
      }
      if (state == In::Quoted) {
        if (ch == '"') {
          state = In::QuoteInQuoted;
        } else {
          // The run up to the next quote in the buffer goes in at once.
          const char* from = buffer_ + at_ - 1;
          const void* quote = std::memchr(from, '"', static_cast<std::size_t>(buffer_ + size_ - from));
          const char* to = quote != nullptr ? static_cast<const char*>(quote) : buffer_ + size_;
          record.bytes.append(from, static_cast<std::size_t>(to - from));
          at_ = static_cast<std::size_t>(to - buffer_);
        }
        continue;
      }
      if (state == In::QuoteInQuoted) {
        if (ch == '"') {  // a doubled quote stands for one
          record.bytes.push_back('"');
          state = In::Quoted;
          continue;
        }
        state = In::Unquoted;  // text after the closing quote joins the field
      }
      if (ch == '\r' || ch == '\n') {
        if (ch == '\r') skip_line_feed_ = true;
        if (!any) continue;  // an empty line is no record
        record.ends.push_back(record.bytes.size());
        return true;
      }
      any = true;
      if (ch == ',') {
        record.ends.push_back(record.bytes.size());
        field_start = record.bytes.size();
        state = In::Start;
      } else if (ch == '"' && state == In::Start &&
                 base::trim_unicode(std::string_view(record.bytes).substr(field_start)).empty()) {
        record.bytes.resize(field_start);  // white space before an opening quote goes
        state = In::Quoted;
      } else {
        // The run of ordinary bytes up to the next comma, quote or line end goes in at once.
        std::size_t end = at_;
        while (end < size_ && !is_special(buffer_[end])) ++end;
        record.bytes.append(buffer_ + at_ - 1, end - at_ + 1);
        at_ = end;
        state = In::Unquoted;
      }
    }
  }

 private:
  // Refills the buffer; false at the end of the input.
  base::Result<bool> fill() {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
      if (n < 0) {
        if (errno == EINTR) continue;
        return base::fail(base::os_error(errno));
      }
      size_ = static_cast<std::size_t>(n);
      at_ = 0;
      return n > 0;
    }
  }

  int fd_;
  char buffer_[kBufferSize];
  std::size_t at_ = 0;
  std::size_t size_ = 0;
  bool skip_line_feed_ = false;  // a CR ended the last record: a following LF belongs to it
};

// The record's fields trimmed and joined by tabs into `line`, the whole line trimmed; an error
// when the record is not valid UTF-8.
base::Status record_line(const Record& record, std::string& line) {
  line.clear();
  if (!base::is_valid_utf8(record.bytes)) return base::fail("invalid UTF-8 in the record");
  for (std::size_t i = 0; i < record.ends.size(); ++i) {
    if (i > 0) line.push_back('\t');
    line.append(base::trim_unicode(record.field(i)));
  }
  const std::string_view trimmed = base::trim_unicode(line);
  if (trimmed.size() != line.size()) line = std::string(trimmed);
  return {};
}

struct Fd {
  int fd;
  ~Fd() { ::close(fd); }
};

}  // namespace

base::Result<std::string> extract_csv_text(const std::filesystem::path& path) {
  const std::string path_text = path.string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::fail(base::Error::wrap(fmt::format("failed to open {}", path_text), base::os_error(errno)));
  const Fd owned{fd};
  RecordReader reader(fd);

  std::string out;
  auto add_line = [&out](const std::string& line) {
    if (line.empty()) return;
    if (!out.empty()) out.push_back('\n');
    out += line;
  };
  Record record;
  std::string line;
  auto header = reader.next(record);
  if (header && *header) {
    if (auto made = record_line(record, line); !made) header = base::fail(made.error());
  }
  if (!header) return base::fail(base::Error::wrap(fmt::format("failed to read headers from {}", path_text), header.error()));
  if (*header) add_line(line);

  for (std::size_t number = 0;; ++number) {
    auto more = reader.next(record);
    if (more && !*more) break;
    if (number >= kCsvRecordLimit) {
      log::warn(kCsvTarget, "CSV truncated at row limit",
                {log::text("path", path_text), log::display("limit", kCsvRecordLimit)});
      break;
    }
    base::Status made = more ? record_line(record, line) : base::Status(base::fail(more.error()));
    if (!made) {
      log::warn(kCsvTarget, "CSV parse error — skipping row",
                {log::text("path", path_text), log::text("error", made.error().chain())});
      if (!more) break;  // a read error does not go away by reading on
      continue;
    }
    add_line(line);
  }
  return out;
}

}  // namespace vantlecor::documents
