// The agent's search over the synced channel messages: keyword, channel, sender and receive
// time in any combination, newest first, each receive time shown in local time.
#pragma once

#include <memory>
#include <string_view>

#include "agent/tool.h"

namespace vantlecor::agent::tools {

inline constexpr std::string_view kSearchMessagesName = "search_messages";
inline constexpr std::string_view kSearchMessagesDescription =
    "Search the user's synced cloud channel messages (email, Slack, Teams, WhatsApp, SMS) by keyword, sender, "
    "channel, and/or time window. Use for 'did Jovath email me?', 'what did Kelmer say about the offer?', or "
    "surfacing a specific thread. Omit query to list recent messages by sender/channel/time alone.";

std::shared_ptr<const AgentTool> search_messages_tool();

}  // namespace vantlecor::agent::tools
