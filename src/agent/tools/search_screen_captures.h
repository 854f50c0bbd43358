// The agent's search over what the user saw on screen: the vault's keyword-and-vector search
// of screen captures, optionally narrowed to one application, each hit with its application,
// title, local time, score and an excerpt around the match.
#pragma once

#include <memory>
#include <string_view>

#include "agent/tool.h"
#include "agent/tools/vault_search.h"

namespace vantlecor::agent::tools {

inline constexpr std::string_view kSearchScreenCapturesName = "search_screen_captures";
inline constexpr std::string_view kSearchScreenCapturesDescription =
    "Hybrid (semantic + keyword) search over the user's captured screen text. Surfaces what they were actually "
    "looking at on their screen \u2014 chat windows, web pages, IDE code, documents \u2014 including matches where the "
    "query word and the captured word are synonyms or different forms of the same idea. Use for 'did I see anything "
    "about X?', 'where did I read that?', or to recover something the user remembers seeing but can't find. Always "
    "include a focused query; broad queries return diffuse noise.";

std::shared_ptr<const AgentTool> search_screen_captures_tool(VaultSearchSeams seams = default_vault_search_seams());

}  // namespace vantlecor::agent::tools
