#include "documents/parse.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/fs.h"
#include "base/log.h"
#include "base/text.h"
#include "base/time.h"
#include "documents/csv.h"
#include "documents/docx.h"
#include "documents/eml.h"
#include "documents/file_read.h"
#include "documents/pptx.h"

namespace vantlecor::documents {
namespace {

constexpr std::string_view kParseTarget = "vantlecor_desktop_lib::content::document";

enum class Reader { PlainText, Docx, Pdf, Sheet, Pptx, Csv, Eml };

std::optional<Reader> reader_for(std::string_view ext) {
  if (ext == "md" || ext == "txt") return Reader::PlainText;
  if (std::find(kAdvancedExtensions.begin(), kAdvancedExtensions.end(), ext) != kAdvancedExtensions.end()) {
    return Reader::PlainText;
  }
  if (ext == "docx") return Reader::Docx;
  if (ext == "pdf") return Reader::Pdf;
  if (ext == "xlsx" || ext == "xls" || ext == "ods") return Reader::Sheet;
  if (ext == "pptx") return Reader::Pptx;
  if (ext == "csv") return Reader::Csv;
  if (ext == "eml") return Reader::Eml;
  return std::nullopt;
}

// The final component's text after its last ".", lower-cased; "" when the dot is its first
// character, for "..", and when the text is not valid UTF-8.
std::string extension_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name == "..") return {};
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  if (!base::is_valid_utf8(ext)) return {};
  return base::to_lower(ext);
}

struct FileStat {
  std::uint64_t size = 0;
  std::chrono::sys_seconds modified;
  std::optional<std::chrono::sys_seconds> created;  // none when the file system keeps no birth time
};

base::Result<FileStat> stat_file(const std::filesystem::path& path) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_SIZE | STATX_MTIME | STATX_BTIME, &st) != 0) {
    return base::fail(base::os_error(errno));
  }
  FileStat out;
  out.size = st.stx_size;
  out.modified = std::chrono::sys_seconds(std::chrono::seconds(st.stx_mtime.tv_sec));
  if ((st.stx_mask & STATX_BTIME) != 0) out.created = std::chrono::sys_seconds(std::chrono::seconds(st.stx_btime.tv_sec));
  return out;
}

// Times that a calendar date can hold (years 1 to 9999).
bool representable(std::chrono::sys_seconds t) {
  using namespace std::chrono;
  const year y = year_month_day(floor<days>(t)).year();
  return y >= year(1) && y <= year(9999);
}

// RFC 3339 in UTC with "+00:00", whole seconds, a time before 1970 taken as 1970.
std::string metadata_time(std::chrono::sys_seconds t) {
  const auto clamped = std::max(t, std::chrono::sys_seconds{});
  return base::format_rfc3339(clamped, base::Fraction::None, base::Zone::Colon);
}

base::Result<std::string> run_reader(Reader reader, const std::filesystem::path& path, const ExtractorRunOptions& child) {
  switch (reader) {
    case Reader::PlainText: return read_plain_text(path);
    case Reader::Docx: return extract_docx_text(path);
    case Reader::Pdf: return extract_pdf_text(path, child);
    case Reader::Sheet: return run_extractor_child(kExtractSheetFlag, path, "spreadsheet", child);
    case Reader::Pptx: return extract_pptx_text(path);
    case Reader::Csv: return extract_csv_text(path);
    case Reader::Eml: return extract_eml_text(path);
  }
  return base::fail("no reader");
}

void warn_over_limit(const std::string& path, std::uint64_t size) {
  log::warn(kParseTarget, "file exceeds 20 MB limit — skipping",
            {log::text("path", path), log::display("size", size), log::display("max", kMaxDocumentBytes)});
}

}  // namespace

base::Result<std::string> read_plain_text(const std::filesystem::path& path) {
  auto bytes = read_file_within(path, kMaxDocumentBytes);
  if (!bytes) return base::fail(base::Error::wrap(fmt::format("failed to read {}", path.string()), bytes.error()));
  if (base::is_valid_utf8(*bytes)) return std::move(*bytes);
  return base::utf8_lossy(*bytes);
}

base::Result<std::optional<DocumentRecord>> parse_document(const std::filesystem::path& given,
                                                           const ExtractorRunOptions& child) {
  std::filesystem::path path = given;
  if (path.is_relative()) {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (ec) return base::fail(base::Error::wrap("failed to get current directory", base::Error(ec.message())));
    path = cwd / given;
  }
  const std::string path_text = path.string();
  auto stat = stat_file(path);
  if (!stat) return base::fail(base::Error::wrap(fmt::format("failed to read metadata for {}", path_text), stat.error()));
  if (stat->size > kMaxDocumentBytes) {
    warn_over_limit(path_text, stat->size);
    return std::optional<DocumentRecord>();
  }
  const std::string ext = extension_of(path);
  const auto reader = reader_for(ext);
  if (!reader) {
    log::debug(kParseTarget, "unsupported file extension", {log::text("ext", ext)});
    return std::optional<DocumentRecord>();
  }

  auto text = run_reader(*reader, path, child);
  if (!text) {
    // The file grew past the limit after its size was checked: passed over, not read whole.
    if (text.error().in_chain(kFileTooLarge)) {
      warn_over_limit(path_text, kMaxDocumentBytes + 1);
      return std::optional<DocumentRecord>();
    }
    return base::fail(text.error());
  }

  DocumentRecord record;
  record.metadata = nlohmann::ordered_json::object();
  record.metadata["file_size"] = stat->size;
  if (representable(stat->modified)) {
    record.metadata["file_modified_time"] = metadata_time(stat->modified);
    record.timestamp = stat->modified;
  } else {
    record.timestamp = std::chrono::system_clock::now();
  }
  if (stat->created && representable(*stat->created)) record.metadata["file_created_time"] = metadata_time(*stat->created);
  if (const std::size_t kept = base::truncate_utf8(*text, kMaxDocumentText).size(); kept < text->size()) {
    record.metadata["truncated_original_chars"] = text->size();
    text->resize(kept);
  }
  record.text = std::move(*text);
  record.source_id = base::utf8_lossy(path_text);
  const std::string name = path.filename().string();
  record.title = name.empty() ? "unknown" : base::utf8_lossy(name);
  return std::optional(std::move(record));
}

}  // namespace vantlecor::documents
