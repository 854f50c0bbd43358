// The agent's own prompts: the persona system prompt that opens every answer (today's date, the
// local zone and the user's pinned briefs filled in), the question classifier's user message,
// and the nudge that closes a cloud conversation whose tools were run in advance. The templates
// come from the prompt registry, with the built-in texts as fallbacks.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "inference/cloud.h"

namespace vantlecor::inference {
class PromptRegistry;
}
namespace vantlecor::storage {
struct Storage;
}

namespace vantlecor::agent {

inline constexpr std::string_view kPersonaPromptKey = "orvane-persona-default";
inline constexpr std::string_view kClassifierPromptKey = "agent-question-classifier";
inline constexpr std::string_view kDocumentIntentPromptKey = "agent-document-intent";

// The built-in texts (prompt_texts.cpp).
std::string_view persona_prompt_default();
std::string_view classifier_prompt_default();
std::string_view document_intent_prompt_default();

// The local zone's offset at `now` as "+hh:mm" ("+00:00" when the zone cannot be read).
std::string local_offset_text(base::SystemTime now);

// `template_text` with "{orvane_name}", "{user_name}", "{today_local}", "{user_timezone}" and
// "{briefs}" replaced, each everywhere, in that order: text a brief brings in is never expanded.
// The date and the offset are those of the local zone at `now`; no block gives an empty text.
std::string fill_persona_template(std::string_view template_text, base::SystemTime now,
                                  const std::optional<std::string>& briefs);

// The persona system prompt: the template from `prompts` (the built-in one without the cloud),
// filled at `clock`'s present with the pinned-briefs block of `storage` (none without a vault).
// Reads the database on the calling thread.
std::string agent_persona_prompt(inference::PromptRegistry& prompts, std::string_view base_url,
                                 const std::optional<std::string>& session_token, const base::Clock& clock,
                                 storage::Storage* storage);

// The last six turns of `history`, oldest first, one "role: content" line each with the content
// cut to 240 characters; joined by line breaks, none after the last.
std::string classifier_history_lines(std::span<const inference::CloudMessage> history);

// The classifier's user message: the UTC date, the local time with its offset, the tool
// catalogue, the history lines and the question, under their fixed headings.
std::string classifier_user_message(base::SystemTime now, std::string_view catalogue,
                                    std::span<const inference::CloudMessage> history, std::string_view question);

// The last user message of a cloud conversation whose tools already ran: the question in quotes
// between two fixed sentences.
std::string synthesis_nudge(std::string_view question);

}  // namespace vantlecor::agent
