#include "agent/tools/read_tools.h"

#include "agent/tools/activity_at.h"
#include "agent/tools/list_calendar.h"
#include "agent/tools/list_open_commitments.h"
#include "agent/tools/list_recent_documents.h"
#include "agent/tools/list_recent_meetings.h"
#include "agent/tools/read_briefs.h"
#include "agent/tools/recall_about_contact.h"
#include "agent/tools/recall_about_user.h"
#include "agent/tools/recent_focus.h"
#include "agent/tools/search_contacts.h"
#include "agent/tools/search_memories.h"
#include "agent/tools/search_messages.h"

namespace vantlecor::agent::tools {

std::vector<std::shared_ptr<const AgentTool>> vault_read_tools() {
  return {search_messages_tool(),       search_contacts_tool(),      search_memories_tool(),
          read_briefs_tool(),           recall_about_contact_tool(), recall_about_user_tool(),
          list_open_commitments_tool(), activity_at_tool(),          list_calendar_tool(),
          recent_focus_tool(),          list_recent_meetings_tool(), list_recent_documents_tool()};
}

}  // namespace vantlecor::agent::tools
