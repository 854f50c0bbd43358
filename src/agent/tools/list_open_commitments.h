// The agent's list of the user's open commitments, dated ones first by due date, optionally
// only those due up to a bound (compared as text).
#pragma once

#include <memory>
#include <string_view>

#include "agent/tool.h"

namespace vantlecor::agent::tools {

inline constexpr std::string_view kListOpenCommitmentsName = "list_open_commitments";
inline constexpr std::string_view kListOpenCommitmentsDescription =
    "List the user's open (incomplete) commitments \u2014 promises they've made or have been made to them \u2014 "
    "ordered by due date. Use this when the user asks 'what do I owe people?' or 'what's on my plate?' or for "
    "forward-looking planning. Optionally cap by due_before (ISO 8601 UTC timestamp) to narrow to commitments due "
    "before a specific date.";

std::shared_ptr<const AgentTool> list_open_commitments_tool();

}  // namespace vantlecor::agent::tools
