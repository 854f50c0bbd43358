// The agent's list of the newest captured meeting transcripts (titles and times, no text).
#pragma once

#include <memory>
#include <string_view>

#include "agent/tool.h"

namespace vantlecor::agent::tools {

inline constexpr std::string_view kListRecentMeetingsName = "list_recent_meetings";
inline constexpr std::string_view kListRecentMeetingsDescription =
    "List the user's most recently captured meeting transcripts (last 30 days by default). Ordered by capture time "
    "DESC. Use for 'what meetings have I had?', 'show me recent calls', or to anchor a follow-up question in a "
    "specific meeting. Returns title and captured-at timestamp \u2014 no transcript body.";

std::shared_ptr<const AgentTool> list_recent_meetings_tool();

}  // namespace vantlecor::agent::tools
