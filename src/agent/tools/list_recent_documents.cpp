#include "agent/tools/list_recent_documents.h"

#include "agent/tools/recent_items.h"

namespace vantlecor::agent::tools {

namespace list_recent_documents_impl {

constexpr RecentItemsMember kDocuments{
    .name = kListRecentDocumentsName,
    .description = kListRecentDocumentsDescription,
    .source_type = "Document",
    .default_days = 7,
    .max_days = 90,
    .default_limit = 15,
    .max_limit = 50,
    .days_description = "Days back from now (default 7, max 90).",
    .limit_description = "Max documents to return (default 15, max 50).",
    .items_key = "documents",
    .id_key = "path",
    .time_key = "modified_at",
};

}  // namespace list_recent_documents_impl

std::shared_ptr<const AgentTool> list_recent_documents_tool() {
  return recent_items_tool(list_recent_documents_impl::kDocuments);
}

}  // namespace vantlecor::agent::tools
