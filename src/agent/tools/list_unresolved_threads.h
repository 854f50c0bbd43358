// The agent's list of conversation threads that wait on the user and are not resolved, most
// recently active first (threads without a last message last), each time in local time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "agent/tool.h"
#include "storage/attention.h"

namespace vantlecor::agent::tools {

inline constexpr std::string_view kListUnresolvedThreadsName = "list_unresolved_threads";
inline constexpr std::string_view kListUnresolvedThreadsDescription =
    "List conversation threads still waiting on the user that haven't been resolved. Ordered by last_message_at "
    "DESC. Use for 'who am I keeping waiting?' or as a priority anchor for 'what should I tackle next?'. Returns "
    "subject, channel, participants, and last-message timestamp.";

// The store's query; tests put in their own.
using UnresolvedThreadsQuery =
    std::function<base::Result<std::vector<storage::ThreadSummaryRow>>(storage::Storage&, std::size_t limit)>;

std::shared_ptr<const AgentTool> list_unresolved_threads_tool(
    UnresolvedThreadsQuery query = storage::list_unresolved_threads);

}  // namespace vantlecor::agent::tools
