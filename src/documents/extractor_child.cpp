#include "documents/extractor_child.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "base/clock.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/child_process.h"

namespace vantlecor::documents {
namespace {

constexpr std::string_view kRunnerTarget = "vantlecor_desktop_lib::content::document::subprocess";
constexpr std::string_view kPdfTarget = "vantlecor_desktop_lib::content::document::pdf";
constexpr std::uintmax_t kPdfSizeLimit = 20ull * 1024 * 1024;
// What is kept of a child's streams; the rest is read and dropped until the child ends.
constexpr platform::OutputLimits kKeptOutput{.out = 64ull * 1024 * 1024, .err = 64 * 1024};

// Kills the child when the run has not completed within the time limit. The runner marks
// completion and stops the watchdog; a stop without completion (the runner failed while
// waiting) makes the watchdog act at once.
class Watchdog {
 public:
  Watchdog(platform::ChildProcess& child, base::Clock& clock, std::chrono::seconds limit, std::string label,
           std::string path)
      : thread_([this, &child, &clock, limit, label = std::move(label), path = std::move(path)](std::stop_token st) {
          clock.sleep_for(limit, st);
          if (completed_.load()) return;
          log::warn(kRunnerTarget, fmt::format("{} parser subprocess timed out — killed by watchdog", label),
                    {log::text("path", path), log::display("timeout_secs", limit.count())});
          child.kill();
        }) {}

  // Signals completion: the watchdog ends without acting.
  void complete() {
    completed_.store(true);
    thread_.request_stop();
  }
  // The runner gave up before completion: the watchdog acts now.
  void abandon() { thread_.request_stop(); }

 private:
  std::atomic<bool> completed_{false};
  std::jthread thread_;
};

// The length of `text` without a last character that was cut short.
std::size_t complete_utf8_prefix(std::string_view text) {
  std::size_t at = text.size();
  for (int back = 0; back < 4 && at > 0; ++back) {
    const auto c = static_cast<unsigned char>(text[--at]);
    if ((c & 0xc0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : 4;
    return at + length <= text.size() ? text.size() : at;
  }
  return text.size();
}

}  // namespace

base::Result<std::string> run_extractor_child(std::string_view mode, const std::filesystem::path& path,
                                              std::string_view label, const ExtractorRunOptions& options) {
  std::filesystem::path program;
  if (options.program) {
    program = *options.program;
  } else {
    auto exe = platform::current_exe();
    if (!exe) return base::fail(base::Error::wrap("failed to get current executable path", exe.error()));
    program = *exe;
  }
  const std::string path_text = path.string();

  auto spawned = platform::ChildProcess::spawn({program, {std::string(mode), path_text}});
  if (!spawned) {
    return base::fail(base::Error::wrap(fmt::format("failed to spawn {} parser subprocess for {}", label, path_text),
                                        spawned.error()));
  }
  platform::ChildProcess& child = **spawned;
  base::Clock& clock = options.clock != nullptr ? *options.clock : base::real_clock();

  base::Result<int> code = std::unexpected(base::Error("not run"));
  base::Result<platform::ChildOutput> output = std::unexpected(base::Error("not run"));
  {
    Watchdog watchdog(child, clock, options.timeout, std::string(label), path_text);
    output = child.read_all(kKeptOutput);
    if (output) code = child.wait();
    if (!output || !code) {
      watchdog.abandon();
    } else {
      watchdog.complete();
    }
  }  // joins the watchdog
  if (!output || !code) {
    const base::Error& why = !output ? output.error() : code.error();
    return base::fail(base::Error::wrap(fmt::format("failed to read {} parser subprocess output", label), why));
  }

  if (*code != 0) {
    log::warn(kRunnerTarget,
              fmt::format("{} parser subprocess failed (corrupt/oversized input?) — skipping file", label),
              {log::text("path", path_text), log::display("code", *code),
               log::text("stderr", std::string(base::trim_unicode(base::utf8_lossy(output->err))))});
    return std::string();
  }
  // Output cut at the kept limit may end inside a character: the cut moves back to a boundary.
  if (output->out_dropped > 0) output->out.resize(complete_utf8_prefix(output->out));
  if (!base::is_valid_utf8(output->out)) {
    return base::fail(base::Error::wrap(fmt::format("{} parser subprocess produced invalid UTF-8", label),
                                        base::Error("invalid UTF-8 sequence")));
  }
  return std::string(base::trim_unicode(output->out));
}

base::Result<std::string> extract_pdf_text(const std::filesystem::path& path, const ExtractorRunOptions& options) {
  const std::string path_text = path.string();
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return base::fail(base::Error::wrap(fmt::format("failed to stat {}", path_text), base::Error(ec.message())));
  if (size > kPdfSizeLimit) {
    log::warn(kPdfTarget, "PDF exceeds 20 MB size limit — skipping",
              {log::text("path", path_text), log::display("size_mb", size / (1024 * 1024))});
    return std::string();
  }
  log::debug(kPdfTarget, "spawning PDF parser subprocess",
             {log::text("path", path_text), log::display("size_kb", size / 1024)});
  std::string text = VTRY(run_extractor_child(kExtractPdfFlag, path, "PDF", options));
  if (text.empty()) {
    log::warn(kPdfTarget, "PDF produced empty text — likely scanned/image-only (no OCR in Phase 1)",
              {log::text("path", path_text)});
  }
  return text;
}

}  // namespace vantlecor::documents
