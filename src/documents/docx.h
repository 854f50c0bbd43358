// Text of a word-processing package (DOCX): the paragraphs of word/document.xml, one block
// each, blocks separated by a blank line. Headers, footers, notes and comments are not read.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace vantlecor::documents {

// Fails only when the file cannot be opened, is not a ZIP archive, lacks word/document.xml,
// records that part above 50 MiB, or the part cannot be read as UTF-8; malformed XML gives the
// text read before the fault, with a warning. Blocking; no shared state.
base::Result<std::string> extract_docx_text(const std::filesystem::path& path);

}  // namespace vantlecor::documents
