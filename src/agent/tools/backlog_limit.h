// What the two backlog lists (messages awaiting reply, unresolved threads) share: their one
// optional argument `limit`, 15 when absent, held to 1 to 50.
#pragma once

#include <cstdint>
#include <string_view>

#include "agent/tool.h"
#include "base/json.h"

namespace vantlecor::agent::tools {

inline constexpr std::uint32_t kBacklogDefaultLimit = 15;
inline constexpr std::uint32_t kBacklogMaxLimit = 50;

// The clamped limit, or InvalidArguments with the decoder's message.
ToolOutcome<std::uint32_t> decode_backlog_limit(const base::Json& arguments);

// {"additionalProperties": false, "properties": {"limit": {…, "description": `description`}},
// "type": "object"}.
base::Json backlog_schema(std::string_view description);

}  // namespace vantlecor::agent::tools
