// The agent's view of where the user's time went: active seconds and focus sessions per
// application over the last hours, largest first, at most 15 applications.
#pragma once

#include <memory>
#include <string_view>

#include "agent/tool.h"

namespace vantlecor::agent::tools {

inline constexpr std::string_view kRecentFocusName = "recent_focus";
inline constexpr std::string_view kRecentFocusDescription =
    "Which apps and window titles the user has actually spent time in over a recent window, ranked by total active "
    "seconds. Use this when answering 'what have I been working on?' questions \u2014 it returns deterministic ground "
    "truth from focus tracking, not inference.";

std::shared_ptr<const AgentTool> recent_focus_tool();

}  // namespace vantlecor::agent::tools
