// The agent's lookup of people by a piece of a name, an e-mail address or an alias; the
// identity ids it returns are what recall_about_contact takes.
#pragma once

#include <memory>
#include <string_view>

#include "agent/tool.h"

namespace vantlecor::agent::tools {

inline constexpr std::string_view kSearchContactsName = "search_contacts";
inline constexpr std::string_view kSearchContactsDescription =
    "Look up people in the user's contacts by name or email substring. Returns display name, email, relationship "
    "tier, VIP flag, last interaction. Use to resolve a name the user mentioned (e.g. 'Jovath') before doing deeper "
    "context retrieval; the identity_id in the result is the right argument for recall_about_contact.";

std::shared_ptr<const AgentTool> search_contacts_tool();

}  // namespace vantlecor::agent::tools
