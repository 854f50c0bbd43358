// The agent's search of the public web through the cloud's web relay: ranked hits (each text
// cut to 600 bytes) and, when the service has one, a synthesised answer. Nothing is sent
// without a session and a cloud address.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "agent/tool.h"
#include "inference/cloud.h"

namespace vantlecor::agent::tools {

inline constexpr std::string_view kWebSearchName = "web_search";
inline constexpr std::string_view kWebSearchDescription =
    "Search the public web. Use ONLY when the question is clearly outside the user's own data (news, public figures, "
    "store hours, obituaries, recent events). Do not use for questions about the user's email, calendar, contacts, "
    "or notes \u2014 those have dedicated local tools. Returns ranked results plus a synthesized answer when "
    "available.";

// The whole exchange with the relay, from sending to the last byte of the reply.
inline constexpr std::chrono::milliseconds kWebSearchTimeout{15'000};

// `relay` says where the relay is reached and how long a search may take (tests shorten it).
std::shared_ptr<const AgentTool> web_search_tool(inference::CloudCallOptions relay = {.timeout = kWebSearchTimeout});

}  // namespace vantlecor::agent::tools
