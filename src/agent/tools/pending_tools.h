// The catalogue entries of the agent's tools that this build does not have yet: each name and
// the description the model reads, byte for byte. When a tool is built, its pair moves beside
// it (its own header) and the catalogue lists the tool in place of its stand-in.
#pragma once

#include <memory>
#include <string_view>

#include "agent/tool.h"

namespace vantlecor::agent::tools {

inline constexpr std::string_view kSearchDocumentsName = "search_documents";
inline constexpr std::string_view kSearchDocumentsDescription =
    "Hybrid (semantic + keyword) search over the user's indexed files (Markdown, plain text, .docx, PDF, .xlsx, "
    ".pptx, .csv, .eml). Surfaces the actual contents of files in their indexed folders, including matches where "
    "the query word and the document word are synonyms or different forms of the same idea (e.g. 'sell' \u2194 "
    "'sale' \u2194 'sold'). Use for 'where did I write about X?', 'find my Y document', or to pull up factual "
    "specifics the user remembers being in a file.";
inline constexpr std::string_view kWebSearchName = "web_search";
inline constexpr std::string_view kWebSearchDescription =
    "Search the public web. Use ONLY when the question is clearly outside the user's own data (news, public "
    "figures, store hours, obituaries, recent events). Do not use for questions about the user's email, "
    "calendar, contacts, or notes \u2014 those have dedicated local tools. Returns ranked results plus a "
    "synthesized answer when available.";
inline constexpr std::string_view kWebFetchName = "web_fetch";
inline constexpr std::string_view kWebFetchDescription =
    "Fetch and read the full text of a public web page. Use after web_search when a result URL looks promising "
    "and you need the article body, or when the user pastes a URL. Only https:// URLs are supported. Returns the "
    "page's visible text with HTML stripped. Always pass `query` describing what you're looking for (e.g. "
    "'latest headline', 'today's closing price') \u2014 for content-heavy pages like homepages it reranks the "
    "page to the relevant part instead of returning navigation and ad chrome.";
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
