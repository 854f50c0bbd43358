// The agent's picture of one person: the contact card, the active notes filed under them and
// the newest messages they sent, by identity id or else by the first name match.
#pragma once

#include <memory>
#include <string_view>

#include "agent/tool.h"

namespace vantlecor::agent::tools {

inline constexpr std::string_view kRecallAboutContactName = "recall_about_contact";
inline constexpr std::string_view kRecallAboutContactDescription =
    "Surface the full picture of a person: their contact card, any durable assistant notes about them, and their "
    "most recent messages with the user. Use for 'who is Jovath to me?', 'what was my last conversation with "
    "Kelmer?', 'remind me what I know about Sevrine'. Pass identity_id (from search_contacts results) or "
    "contact_name (substring fallback).";

std::shared_ptr<const AgentTool> recall_about_contact_tool();

}  // namespace vantlecor::agent::tools
