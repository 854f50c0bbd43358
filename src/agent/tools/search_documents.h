// The agent's search of the user's indexed files and briefs, by meaning and by keyword at once
// (the vault's hybrid search): each hit comes back as an excerpt of its document built around
// the matched passage, with the file's path, title, time and score.
#pragma once

#include <memory>
#include <string_view>

#include "agent/tool.h"

namespace vantlecor::agent::tools {

inline constexpr std::string_view kSearchDocumentsName = "search_documents";
inline constexpr std::string_view kSearchDocumentsDescription =
    "Hybrid (semantic + keyword) search over the user's indexed files (Markdown, plain text, .docx, PDF, .xlsx, "
    ".pptx, .csv, .eml). Surfaces the actual contents of files in their indexed folders, including matches where the "
    "query word and the document word are synonyms or different forms of the same idea (e.g. 'sell' \u2194 'sale' "
    "\u2194 'sold'). Use for 'where did I write about X?', 'find my Y document', or to pull up factual specifics the "
    "user remembers being in a file.";

std::shared_ptr<const AgentTool> search_documents_tool();

}  // namespace vantlecor::agent::tools
