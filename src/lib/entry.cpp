#include "lib/entry.h"

#include <sys/resource.h>

#include <cstdio>

#include "base/fs.h"
#include "base/text.h"
#include "documents/extractor_child.h"
#include "documents/file_read.h"
#include "documents/pdf_text.h"
#include "documents/sheet.h"
#include "embedding/worker_main.h"
#include "lib/app_run.h"

namespace vantlecor::lib {
namespace {

void write_stdout(std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void write_failure_line(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

EntryMode select_entry_mode(std::span<const std::string> args) {
  if (args.size() == 4 && args[1] == "--embed-worker") return EntryMode::EmbedWorker;
  if (args.size() == 3 && args[1] == documents::kExtractPdfFlag) return EntryMode::ExtractPdf;
  if (args.size() == 3 && args[1] == documents::kExtractSheetFlag) return EntryMode::ExtractSheet;
  return EntryMode::Application;
}

// An extraction child lowers its own address-space limit first, so a decompression bomb ends
// the child, not the machine. Sanitizer builds reserve far more address space than they use
// and keep the system's limit.
void limit_child_memory() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  constexpr rlim_t kLimit = 2ull * 1024 * 1024 * 1024;
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kLimit)) {
    limit.rlim_cur = kLimit;
    (void)::setrlimit(RLIMIT_AS, &limit);  // best effort: the watchdog still bounds the child
  }
#endif
}

int run_pdf_extraction(const std::string& path) {
  limit_child_memory();
  auto bytes = documents::read_file_within(path, documents::kMaxDocumentBytes);
  if (!bytes) {
    write_failure_line(fmt::format("failed to read {}: {}", path, bytes.error().message));
    return 1;
  }
  auto text = documents::pdf_text_from_bytes(*bytes);
  if (!text) {
    write_failure_line(fmt::format("PDF extraction failed for {}: {}", path, text.error().message));
    return 1;
  }
  write_stdout(base::trim_unicode(*text));
  return 0;
}

int run_sheet_extraction(const std::string& path) {
  limit_child_memory();
  auto text = documents::extract_spreadsheet_text(path);
  if (!text) {
    write_failure_line(fmt::format("spreadsheet extraction failed for {}: {}", path, text.error().message));
    return 1;
  }
  write_stdout(*text);
  return 0;
}

int run_embed_worker(const std::string& model_path, const std::string& tokenizer_path) {
  return embedding::embed_worker_main(model_path, tokenizer_path);
}

int entry_main(std::span<const std::string> args) {
  switch (select_entry_mode(args)) {
    case EntryMode::EmbedWorker: return run_embed_worker(args[2], args[3]);
    case EntryMode::ExtractPdf: return run_pdf_extraction(args[2]);
    case EntryMode::ExtractSheet: return run_sheet_extraction(args[2]);
    case EntryMode::Application: break;
  }
  return app_run(args);
}

}  // namespace vantlecor::lib
