// Local prompts: a conversation rendered into the model's chat template, and the defusing of
// template markers in outside text.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "inference/mod.h"

namespace vantlecor::inference {

// The system text of local models when the caller gives none.
inline constexpr std::string_view kLocalSystemPrompt =
    "You are a personal AI assistant running locally on the user's machine. Provide accurate, evidence-grounded "
    "answers. Match the depth of your answer to what the user asked for and what you can support \u2014 not to a "
    "default brevity.";

// `text` with every chat-template marker of the default stop list ("<|im_start|>",
// "<|im_end|>", "</s>") broken up by a zero-width space after its first character, so text from
// mail, screens or people can neither close a turn nor open a role. Idempotent: defused text
// holds no marker, so a second pass changes nothing.
std::string defuse_chat_markers(std::string_view text);

// The template with each "{name}" of `values` replaced by its value, in one pass from left to
// right: what is put in is never scanned for placeholders again, and any other brace is text.
std::string fill_prompt_once(std::string_view templ,
                             std::initializer_list<std::pair<std::string_view, std::string_view>> values);

// The prompt of a conversation in the Qwen chat template, ending in the open assistant turn
// with an empty reasoning block. The system text (the caller's, also when empty, else
// kLocalSystemPrompt) and every content are defused first.
std::string render_chatml(const std::optional<std::string>& system, const std::vector<ChatMessage>& messages);

// Succeeds for a template with a rendering (Qwen); the others fail with "not implemented:
// PromptTemplate::<name> is not yet implemented — see ADR-002".
base::Status check_prompt_template(PromptTemplate t);

}  // namespace vantlecor::inference
