// One file on disk turned into a document record for the folder indexer: its size checked, a
// text reader chosen by its extension, long text cut, and the file's times and size recorded.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "documents/extractor_child.h"

namespace vantlecor::documents {

// The text and code extensions read as plain text besides md and txt (the extension catalogue's
// "advanced" group).
inline constexpr std::array<std::string_view, 48> kAdvancedExtensions = {
    "json", "yaml", "yml",   "toml", "xml",   "rst",    "org",  "tex",   "log",    "py",   "js",  "mjs",
    "cjs",  "ts",   "tsx",   "jsx",  "rs",    "go",     "java", "kt",    "c",      "h",    "cpp", "cc",
    "hpp",  "cs",   "rb",    "php",  "swift", "scala",  "sh",   "bash",  "ps1",    "sql",  "r",   "lua",
    "pl",   "dart", "vue",   "svelte", "html", "htm",   "razor", "cshtml", "css",  "scss", "sass", "less"};

// Text kept per document; longer text is cut at a character boundary.
inline constexpr std::size_t kMaxDocumentText = 1'000'000;

// A parsed file, with the content item's fields: the resolved path as source id, the file name
// as title, the text, the last-write time and the source metadata (file_size,
// file_modified_time, file_created_time, truncated_original_chars).
struct DocumentRecord {
  std::string source_id;
  std::string title;
  std::string text;
  std::chrono::system_clock::time_point timestamp;
  nlohmann::ordered_json metadata;  // keys in the order above
};

// Parses the file at `path` (absolute, or relative to the working directory). None when the
// file is passed over (above 20 MiB, or an extension without a reader); an error when it
// cannot be read at all. Blocking: PDF and spreadsheet files wait for an extraction child
// (`child` says which program runs it).
base::Result<std::optional<DocumentRecord>> parse_document(const std::filesystem::path& path,
                                                           const ExtractorRunOptions& child = {});

// The whole file as text, invalid UTF-8 replaced by U+FFFD; reads at most 20 MiB + 1 byte and
// fails with kind kFileTooLarge past that.
base::Result<std::string> read_plain_text(const std::filesystem::path& path);

}  // namespace vantlecor::documents
