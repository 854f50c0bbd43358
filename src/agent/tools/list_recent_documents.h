// The agent's list of the most recently modified indexed files (paths, titles and times).
#pragma once

#include <memory>
#include <string_view>

#include "agent/tool.h"

namespace vantlecor::agent::tools {

inline constexpr std::string_view kListRecentDocumentsName = "list_recent_documents";
inline constexpr std::string_view kListRecentDocumentsDescription =
    "List the user's most recently modified indexed files (last 7 days by default). Ordered by file mtime DESC, so "
    "the freshest work surfaces first. Use for 'what have I been editing?', 'what files have I touched this week?', "
    "or to anchor a broader question in their current work. Returns path, title, mtime \u2014 no body excerpt.";

std::shared_ptr<const AgentTool> list_recent_documents_tool();

}  // namespace vantlecor::agent::tools
