// The agent's answer to "what was I doing at that moment": the focus sessions of the 40
// minutes around it, the timeline card and the segment summary covering it, in local time.
#pragma once

#include <memory>
#include <string_view>

#include "agent/tool.h"

namespace vantlecor::agent::tools {

inline constexpr std::string_view kActivityAtName = "activity_at";
inline constexpr std::string_view kActivityAtDescription =
    "What the user was doing at one exact moment: the app/site and window in focus at that minute plus the "
    "activity-timeline card covering it. Use for 'what was I doing on <day> at <time>?' questions. Deterministic "
    "ground truth, not inference. Pass the moment as an RFC3339 timestamp.";

std::shared_ptr<const AgentTool> activity_at_tool();

}  // namespace vantlecor::agent::tools
