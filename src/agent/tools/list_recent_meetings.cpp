#include "agent/tools/list_recent_meetings.h"

#include "agent/tools/recent_items.h"

namespace vantlecor::agent::tools {

namespace list_recent_meetings_impl {

constexpr RecentItemsMember kMeetings{
    .name = kListRecentMeetingsName,
    .description = kListRecentMeetingsDescription,
    .source_type = "MeetingTranscript",
    .default_days = 30,
    .max_days = 365,
    .default_limit = 10,
    .max_limit = 30,
    .days_description = "Days back from now (default 30, max 365).",
    .limit_description = "Max meetings to return (default 10, max 30).",
    .items_key = "meetings",
    .id_key = "source_id",
    .time_key = "captured_at",
};

}  // namespace list_recent_meetings_impl

std::shared_ptr<const AgentTool> list_recent_meetings_tool() {
  return recent_items_tool(list_recent_meetings_impl::kMeetings);
}

}  // namespace vantlecor::agent::tools
