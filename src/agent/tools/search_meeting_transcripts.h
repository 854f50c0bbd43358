// The agent's search over what was said in recorded meetings: the vault's keyword-and-vector
// search of meeting transcripts, each hit with the meeting's title, local capture time, score
// and an excerpt of the transcript around the match.
#pragma once

#include <memory>
#include <string_view>

#include "agent/tool.h"
#include "agent/tools/vault_search.h"

namespace vantlecor::agent::tools {

inline constexpr std::string_view kSearchMeetingTranscriptsName = "search_meeting_transcripts";
inline constexpr std::string_view kSearchMeetingTranscriptsDescription =
    "Hybrid (semantic + keyword) search over meeting transcripts (whisper.cpp recordings the user opted to "
    "transcribe). Matches even when the query word and the transcript wording are synonyms or different forms of "
    "the same idea. Use for 'what did X say about Y?', 'did we agree to Z in that meeting?', or to recover the "
    "wording of a decision. Returns transcript excerpt + meeting title + when it was captured.";

std::shared_ptr<const AgentTool> search_meeting_transcripts_tool(
    VaultSearchSeams seams = default_vault_search_seams());

}  // namespace vantlecor::agent::tools
