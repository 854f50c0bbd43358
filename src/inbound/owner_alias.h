// Nicknames the owner uses in a one-to-one chat: when the owner's own turns greet the other
// person, a model proposes the name the owner calls them by, and a proposal the owner actually
// wrote, which is not just part of the person's shown name, becomes a pending note
// "You refer to {partner} as “{nickname}”.".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inbound/chat_turn_extractor.h"
#include "inbound/chat_turn_resolution.h"

namespace vantlecor::storage {
struct Storage;
}

namespace vantlecor::inbound {

// The lower-cased pieces of a name between characters that are not letters or digits, those of
// two or more characters only, in order.
std::vector<std::string> name_tokens(std::string_view name);

// True when the lower-cased text holds one of "hey ", "hi ", "hello ", "thanks ", "thank you ",
// "yo ", "morning " anywhere.
bool contains_greeting(std::string_view text);

// The proposal trimmed, when it is one word whose letters and digits (lower-cased, 2 to 24 of
// them) are a word of the owner's messages and not a word of the partner's name; else none.
std::optional<std::string> validate_alias(std::string_view proposal, std::string_view partner,
                                          std::string_view owner_messages);

// The prompt asking for the nickname, filled in one pass.
std::string build_alias_prompt(std::string_view partner, std::string_view owner_messages);

// The grammar of the local model's answer: {"nickname": "..."}.
const std::string& alias_grammar();

// The detection for one run's turns; every failure ends it quietly, a failed note insert with
// one warn line. The cloud route has no fallback to the local model.
void detect_owner_alias(const std::vector<CapturedTurn>& turns, std::string_view partner,
                        const std::vector<std::string>& owner_names, const TurnModelRoutes& routes,
                        storage::Storage& storage, const base::Clock& clock = base::real_clock());

}  // namespace vantlecor::inbound
