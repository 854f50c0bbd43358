// Fragile document reading (PDF text, spreadsheets) runs in a child copy of this program:
// the child extracts one file, prints its text and exits, so a malformed or hostile file can
// crash or hang only the child. A watchdog kills a child that runs too long.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantlecor::base {
class Clock;
}

namespace vantlecor::documents {

inline constexpr std::string_view kExtractPdfFlag = "--extract-pdf";
inline constexpr std::string_view kExtractSheetFlag = "--extract-sheet";

struct ExtractorRunOptions {
  std::optional<std::filesystem::path> program;  // default: this program's own executable
  base::Clock* clock = nullptr;                  // default: the real clock
  std::chrono::seconds timeout{30};
};

// Runs the child in `mode` ("--extract-pdf" / "--extract-sheet") on `path`. The child's text,
// trimmed; empty (not an error) when the child failed, crashed or was killed. `label` names
// the kind of file in messages ("PDF", "spreadsheet").
base::Result<std::string> run_extractor_child(std::string_view mode, const std::filesystem::path& path,
                                              std::string_view label, const ExtractorRunOptions& options = {});

// The text of the PDF at `path`, read in a child process. Empty for files above 20 MiB.
base::Result<std::string> extract_pdf_text(const std::filesystem::path& path, const ExtractorRunOptions& options = {});

}  // namespace vantlecor::documents
