// The agent's recall of the durable notes about the user and the people in their life, the
// most recently reinforced first, optionally narrowed by a piece of their content.
#pragma once

#include <memory>
#include <string_view>

#include "agent/tool.h"

namespace vantlecor::agent::tools {

inline constexpr std::string_view kRecallAboutUserName = "recall_about_user";
inline constexpr std::string_view kRecallAboutUserDescription =
    "Return what you durably know about the user themselves and the people in their life (spouse, family, projects, "
    "health context, beliefs, routines, dated events). Call this FIRST for any identity or personal question before "
    "other retrieval tools. Pass an optional topic_hint to narrow by substring.";

std::shared_ptr<const AgentTool> recall_about_user_tool();

}  // namespace vantlecor::agent::tools
