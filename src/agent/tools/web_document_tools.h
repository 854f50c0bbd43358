// The agent's tools that reach past the vault's rows: the document search over indexed files
// and briefs, and the public web through the cloud's relay (search and page fetch).
#pragma once

#include <memory>
#include <vector>

#include "agent/tool.h"

namespace vantlecor::agent::tools {

// search_documents, web_search and web_fetch, the web tools with the program's own time limits
// and cloud address rules.
std::vector<std::shared_ptr<const AgentTool>> web_and_document_tools();

}  // namespace vantlecor::agent::tools
