// The agent's 22 tools in catalogue order, and the tool sets its runs are given: an agent
// question gets the first 20; a scheduled run the first 17 without activity_at; a Task run
// those 16 with web_search, web_fetch, propose_schedule and create_document. Only Task runs are
// offered propose_schedule and create_document.
#pragma once

#include <memory>
#include <vector>

#include "agent/tool.h"

namespace vantlecor::agent::tools {

using ToolList = std::vector<std::shared_ptr<const AgentTool>>;

// recall_about_user, read_briefs, recent_focus, activity_at, list_open_commitments,
// list_calendar, search_messages, search_screen_captures, search_documents,
// list_recent_documents, search_meeting_transcripts, list_recent_meetings, search_contacts,
// recall_about_contact, search_episodic_summaries, list_unresolved_threads,
// list_messages_awaiting_reply, web_search, web_fetch, create_reminder, propose_schedule,
// create_document.
ToolList agent_tool_catalogue();

// The standard set of an agent question: catalogue entries 1 to 20, in order.
ToolList agent_question_tools();
// A scheduled run's set: entries 1 to 17 without activity_at (16 tools).
ToolList scheduled_run_tools();
// A Task run's set: the scheduled run's 16, then web_search, web_fetch, propose_schedule and
// create_document.
ToolList task_run_tools();

}  // namespace vantlecor::agent::tools
