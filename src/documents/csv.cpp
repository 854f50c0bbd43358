#include "documents/csv.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/fs.h"
#include "base/log.h"
#include "base/text.h"

namespace vantlecor::documents {
namespace {

constexpr std::string_view kCsvTarget = "vantlecor_desktop_lib::content::document::csv_parser";
constexpr std::size_t kBufferSize = 8 * 1024;

// Reads records one at a time from a file descriptor through a fixed buffer.
class RecordReader {
 public:
  explicit RecordReader(int fd) : fd_(fd) {}

  // The next record's raw fields (quotes removed); none at the end of the input. A record is
  // never empty: empty lines are skipped.
  base::Result<std::optional<std::vector<std::string>>> next() {
    std::vector<std::string> fields;
    std::string field;
    enum class In { Start, Unquoted, Quoted, QuoteInQuoted } state = In::Start;
    bool any = false;  // the record has begun
    for (;;) {
      auto c = VTRY(get());
      if (!c) {
        if (!any) return std::optional<std::vector<std::string>>();
        fields.push_back(std::move(field));
        return std::optional(std::move(fields));
      }
      const char ch = *c;
      switch (state) {
        case In::Quoted:
          if (ch == '"') {
            state = In::QuoteInQuoted;
          } else {
            field.push_back(ch);
          }
          continue;
        case In::QuoteInQuoted:
          if (ch == '"') {  // a doubled quote stands for one
            field.push_back('"');
            state = In::Quoted;
            continue;
          }
          state = In::Unquoted;  // text after the closing quote joins the field
          break;
        case In::Start:
        case In::Unquoted: break;
      }
      if (ch == '\r' || ch == '\n') {
        if (ch == '\r') skip_line_feed_ = true;
        if (!any) continue;  // an empty line is no record
        fields.push_back(std::move(field));
        return std::optional(std::move(fields));
      }
      any = true;
      if (ch == ',') {
        fields.push_back(std::move(field));
        field.clear();
        state = In::Start;
      } else if (ch == '"' && state == In::Start && base::trim_unicode(field).empty()) {
        field.clear();
        state = In::Quoted;
      } else {
        field.push_back(ch);
        state = In::Unquoted;
      }
    }
  }

 private:
  base::Result<std::optional<char>> get() {
    for (;;) {
      if (at_ == size_) {
        const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
        if (n < 0) {
          if (errno == EINTR) continue;
          return base::fail(base::os_error(errno));
        }
        if (n == 0) return std::optional<char>();
        size_ = static_cast<std::size_t>(n);
        at_ = 0;
      }
      const char c = buffer_[at_++];
      if (skip_line_feed_) {
        skip_line_feed_ = false;
        if (c == '\n') continue;
      }
      return std::optional(c);
    }
  }

  int fd_;
  char buffer_[kBufferSize];
  std::size_t at_ = 0;
  std::size_t size_ = 0;
  bool skip_line_feed_ = false;  // a CR ended the last record: a following LF belongs to it
};

// The record's fields trimmed and joined by tabs, the whole line trimmed; an error when a field
// is not valid UTF-8.
base::Result<std::string> record_line(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!base::is_valid_utf8(fields[i])) {
      return base::fail(fmt::format("invalid UTF-8 in field {} of the record", i + 1));
    }
    if (i > 0) line.push_back('\t');
    line.append(base::trim_unicode(fields[i]));
  }
  return std::string(base::trim_unicode(line));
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

  std::vector<std::string> lines;
  auto first = reader.next();
  base::Result<std::string> header = !first ? base::Result<std::string>(base::fail(first.error()))
                                     : *first ? record_line(**first)
                                              : std::string();
  if (!header) return base::fail(base::Error::wrap(fmt::format("failed to read headers from {}", path_text), header.error()));
  if (!header->empty()) lines.push_back(std::move(*header));

  for (std::size_t number = 0;; ++number) {
    auto record = reader.next();
    if (record && !*record) break;
    if (number >= kCsvRecordLimit) {
      log::warn(kCsvTarget, "CSV truncated at row limit",
                {log::text("path", path_text), log::display("limit", kCsvRecordLimit)});
      break;
    }
    auto line = record ? record_line(**record) : base::Result<std::string>(base::fail(record.error()));
    if (!line) {
      log::warn(kCsvTarget, "CSV parse error — skipping row",
                {log::text("path", path_text), log::text("error", line.error().chain())});
      if (!record) break;  // a read error does not go away by reading on
      continue;
    }
    if (!line->empty()) lines.push_back(std::move(*line));
  }
  std::string out;
  for (const auto& l : lines) {
    if (!out.empty()) out.push_back('\n');
    out += l;
  }
  return out;
}

}  // namespace vantlecor::documents
