// The catalogue entries of the agent's tools that this build does not have yet: each name and
// the description the model reads, byte for byte. When a tool is built, its pair moves beside
// it (its own header) and the catalogue lists the tool in place of its stand-in.
#pragma once

#include <memory>
#include <string_view>

#include "agent/tool.h"

namespace vantlecor::agent::tools {

inline constexpr std::string_view kCreateReminderName = "create_reminder";
inline constexpr std::string_view kCreateReminderDescription =
    "Set a reminder for the user. Use for any 'remind me \u2026' request. For a repeating reminder (e.g. 'every "
    "4 hours', 'every Monday at 9am') pass recurrence='recurring' with a 5-field cron_expression in local time. "
    "For a one-time reminder pass recurrence='once' with fire_at as an ISO 8601 timestamp. Reminders fire as a "
    "desktop toast, on the Home feed, and via the user's preferred reach-me channel.";
inline constexpr std::string_view kProposeScheduleName = "propose_schedule";
inline constexpr std::string_view kProposeScheduleDescription =
    "Propose that the user set up an ongoing Schedule to monitor this objective. Use ONLY when this Task is "
    "genuinely worth re-running on a cadence (e.g. weekly job openings, weekly progress check). The proposal is "
    "shown to the user as a confirmation chip; they decide whether to accept. This is the ONLY way to set up "
    "recurring monitoring \u2014 do not promise the user you will check 'every week' without calling this tool.";
inline constexpr std::string_view kCreateDocumentName = "create_document";
inline constexpr std::string_view kCreateDocumentDescription =
    "Create a real document file (Word .docx or Markdown .md) and save it to the user's Documents\\Vantlecor "
    "folder. Use when the user asks you to make/write/draft/build a document \u2014 a resume, brief, memo, "
    "report, cover letter, summary. First gather any source material with the read tools (e.g. search_documents "
    "for an existing resume), then draft the FULL content yourself and pass it as structured blocks. Returns the "
    "saved file path. This only creates a local file \u2014 it does NOT email or send anything.";

// A stand-in under a catalogue entry: it takes no arguments and every run answers Unavailable
// "<name> is not available in this build". The pre-fan never runs it for the write tools.
std::shared_ptr<const AgentTool> pending_tool(std::string_view name, std::string_view description);

}  // namespace vantlecor::agent::tools
