#include "agent/tools/catalogue.h"

#include <algorithm>
#include <string_view>

#include "agent/tools/activity_at.h"
#include "agent/tools/list_calendar.h"
#include "agent/tools/list_messages_awaiting_reply.h"
#include "agent/tools/list_open_commitments.h"
#include "agent/tools/list_recent_documents.h"
#include "agent/tools/list_recent_meetings.h"
#include "agent/tools/list_unresolved_threads.h"
#include "agent/tools/pending_tools.h"
#include "agent/tools/read_briefs.h"
#include "agent/tools/recall_about_contact.h"
#include "agent/tools/recall_about_user.h"
#include "agent/tools/recent_focus.h"
#include "agent/tools/search_contacts.h"
#include "agent/tools/search_documents.h"
#include "agent/tools/search_meeting_transcripts.h"
#include "agent/tools/search_memories.h"
#include "agent/tools/search_messages.h"
#include "agent/tools/search_screen_captures.h"
#include "agent/tools/web_fetch.h"
#include "agent/tools/web_search.h"

namespace vantlecor::agent::tools {

namespace {

// Where the agent question's set ends and the scheduled runs' reads end, in catalogue order.
constexpr std::size_t kQuestionTools = 20;
constexpr std::size_t kReadTools = 17;

const std::shared_ptr<const AgentTool>& named(const ToolList& tools, std::string_view name) {
  return *std::ranges::find_if(tools, [&](const auto& tool) { return tool->name() == name; });
}

}  // namespace

ToolList agent_tool_catalogue() {
  return {
      recall_about_user_tool(),
      read_briefs_tool(),
      recent_focus_tool(),
      activity_at_tool(),
      list_open_commitments_tool(),
      list_calendar_tool(),
      search_messages_tool(),
      search_screen_captures_tool(),
      search_documents_tool(),
      list_recent_documents_tool(),
      search_meeting_transcripts_tool(),
      list_recent_meetings_tool(),
      search_contacts_tool(),
      recall_about_contact_tool(),
      search_memories_tool(),
      list_unresolved_threads_tool(),
      list_messages_awaiting_reply_tool(),
      web_search_tool(),
      web_fetch_tool(),
      pending_tool(kCreateReminderName, kCreateReminderDescription),
      pending_tool(kProposeScheduleName, kProposeScheduleDescription),
      pending_tool(kCreateDocumentName, kCreateDocumentDescription),
  };
}

ToolList agent_question_tools() {
  ToolList all = agent_tool_catalogue();
  all.resize(kQuestionTools);
  return all;
}

ToolList scheduled_run_tools() {
  ToolList all = agent_tool_catalogue();
  all.resize(kReadTools);
  std::erase_if(all, [](const auto& tool) { return tool->name() == kActivityAtName; });
  return all;
}

ToolList task_run_tools() {
  const ToolList all = agent_tool_catalogue();
  ToolList task = scheduled_run_tools();
  for (std::string_view name : {kWebSearchName, kWebFetchName, kProposeScheduleName, kCreateDocumentName})
    task.push_back(named(all, name));
  return task;
}

}  // namespace vantlecor::agent::tools
