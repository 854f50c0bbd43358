// The agent's calendar listing: events starting in a window (12 hours back to 7 days ahead by
// default), optionally by a keyword in the title or location, earliest first, in local time.
#pragma once

#include <memory>
#include <string_view>

#include "agent/tool.h"

namespace vantlecor::agent::tools {

inline constexpr std::string_view kListCalendarName = "list_calendar";
inline constexpr std::string_view kListCalendarDescription =
    "List calendar events within a time range. Use for 'what's on my schedule?', 'what meetings do I have "
    "tomorrow?', forward-looking planning, or to confirm whether a specific event is on the books. Returns title, "
    "start/end, attendees, location. Omit both timestamps to get a default window (12h ago through +7 days).";

std::shared_ptr<const AgentTool> list_calendar_tool();

}  // namespace vantlecor::agent::tools
