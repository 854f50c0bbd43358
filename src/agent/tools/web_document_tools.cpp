#include "agent/tools/web_document_tools.h"

#include "agent/tools/search_documents.h"
#include "agent/tools/web_fetch.h"
#include "agent/tools/web_search.h"

namespace vantlecor::agent::tools {

std::vector<std::shared_ptr<const AgentTool>> web_and_document_tools() {
  return {search_documents_tool(), web_search_tool(), web_fetch_tool()};
}

}  // namespace vantlecor::agent::tools
