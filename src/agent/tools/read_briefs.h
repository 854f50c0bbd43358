// The agent's reader of the user's briefs in full, within a budget of brief content per call;
// briefs that do not fit are named by title so that the model can ask for them one by one.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "agent/tool.h"

namespace vantlecor::agent::tools {

inline constexpr std::string_view kReadBriefsName = "read_briefs";
inline constexpr std::string_view kReadBriefsDescription =
    "Return the user's authored briefs in FULL (About Me, business/pitch/FAQ, do's & don'ts). These are "
    "authoritative facts the user wrote \u2014 they override anything retrieved from captures or messages. Call this "
    "before drafting anything about the user or their business, or when the persona notes truncated briefs. Pass "
    "title_hint to read one specific brief.";

// Bytes of brief content (UTF-8) one call returns at most.
inline constexpr std::size_t kBriefsContentBudget = 30'000;

std::shared_ptr<const AgentTool> read_briefs_tool();

}  // namespace vantlecor::agent::tools
