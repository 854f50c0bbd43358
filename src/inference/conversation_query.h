// One retrieval query for the last question of a conversation that keeps its follow-up
// context: up to two earlier user turns and an excerpt of the last assistant reply, then the
// question. Pure.
#pragma once

#include <span>
#include <string>

#include "inference/mod.h"

namespace vantlecor::inference {

inline constexpr std::size_t kEarlierTurnChars = 400;
inline constexpr std::size_t kReplyExcerptChars = 300;

// The last user message trimmed, preceded (one per line, older first) by the two user turns
// before it (each trimmed, cut to 400 characters, left out when empty) and the last assistant
// reply before it (trimmed, cut to 300 characters). Empty when no user message exists.
std::string conversation_query(std::span<const ChatMessage> conversation);

}  // namespace vantlecor::inference
