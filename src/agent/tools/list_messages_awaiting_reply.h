// The agent's list of synced messages the classifier flagged as needing the user's reply or
// action, newest first, each receive time in local time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "agent/tool.h"
#include "storage/attention.h"

namespace vantlecor::agent::tools {

inline constexpr std::string_view kListMessagesAwaitingReplyName = "list_messages_awaiting_reply";
inline constexpr std::string_view kListMessagesAwaitingReplyDescription =
    "List messages flagged by the upstream classifier as needing the user's reply or action. Ordered by received_at "
    "DESC. Use for 'what's in my inbox that needs me?' or as a priority anchor for forward-looking planning. Returns "
    "sender, subject, body excerpt, channel, and received-at.";

// The store's query; tests put in their own.
using AwaitingReplyQuery =
    std::function<base::Result<std::vector<storage::ChannelMessageRow>>(storage::Storage&, std::size_t limit)>;

std::shared_ptr<const AgentTool> list_messages_awaiting_reply_tool(
    AwaitingReplyQuery query = storage::list_messages_awaiting_reply);

}  // namespace vantlecor::agent::tools
