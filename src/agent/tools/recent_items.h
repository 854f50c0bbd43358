// What the two recent-list tools share: the newest content items of one source type within a
// window of days, without their text, each time in local time. Each member names its own
// constants and keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "agent/tool.h"

namespace vantlecor::agent::tools {

struct RecentItemsMember {
  std::string_view name;
  std::string_view description;
  std::string_view source_type;  // the stored content item source type
  std::uint32_t default_days;
  std::uint32_t max_days;
  std::uint32_t default_limit;
  std::uint32_t max_limit;
  std::string_view days_description;
  std::string_view limit_description;
  std::string_view items_key;  // the key of the item array
  std::string_view id_key;     // the key of an item's source id
  std::string_view time_key;   // the key of an item's time
};

// A tool of the family; `member` must outlive it (the members are constants).
std::shared_ptr<const AgentTool> recent_items_tool(const RecentItemsMember& member);

}  // namespace vantlecor::agent::tools
