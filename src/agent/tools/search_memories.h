// The agent's keyword search over the episodic summaries (the channel memories the cloud
// extracted from past messages and captures), best match first.
#pragma once

#include <memory>
#include <string_view>

#include "agent/tool.h"

namespace vantlecor::agent::tools {

inline constexpr std::string_view kSearchEpisodicSummariesName = "search_episodic_summaries";
inline constexpr std::string_view kSearchEpisodicSummariesDescription =
    "Keyword search over short AI-extracted summaries of past messages and captures (the 'episodic summary' layer "
    "\u2014 distinct from raw messages, raw captures, or curated notes). Use when the broader retrieval tools "
    "(search_messages, search_screen_captures, search_documents, recall_about_user) have already been tried or when "
    "you specifically want pre-summarized context. Returns content, sensitivity tier, captured-at, topic key. NOTE: "
    "this is NOT the user's full memory \u2014 the user's 'memory' in the colloquial sense spans every retrieval "
    "tool. Fan out broadly when asked to 'search my memory'.";

std::shared_ptr<const AgentTool> search_memories_tool();

}  // namespace vantlecor::agent::tools
