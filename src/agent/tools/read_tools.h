// The agent's twelve vault read tools, for the runtime's registry: none of them writes.
#pragma once

#include <memory>
#include <vector>

#include "agent/tool.h"

namespace vantlecor::agent::tools {

// search_messages, search_contacts, search_episodic_summaries, read_briefs,
// recall_about_contact, recall_about_user, list_open_commitments, activity_at, list_calendar,
// recent_focus, list_recent_meetings and list_recent_documents.
std::vector<std::shared_ptr<const AgentTool>> vault_read_tools();

}  // namespace vantlecor::agent::tools
