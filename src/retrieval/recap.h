// Questions about the user's own time ("what did I do today", "summarize my week"): the fixed
// phrase test that recognises them, and the recap backbone that puts the distilled activity
// cards of the asked span into the candidate pool in time order, led by the newest screen
// captures the cards do not cover yet. Pure.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "retrieval/candidate.h"

namespace vantlecor::retrieval {

inline constexpr std::array<std::string_view, 24> kActivityRecapPhrases = {
    "what did i do",          "what have i done",       "what was i doing",        "what did i work on",
    "what was i working on",  "what have i been working on", "what have i been doing", "what have i been up to",
    "what did i get done",    "what did i accomplish",  "how did i spend",         "what was on my screen",
    "my screen activity",     "my activity",            "summarize my day",        "summarize my week",
    "summarize my morning",   "summarize my afternoon", "recap of my day",         "recap my day",
    "what happened today",    "what happened yesterday", "what happened this week", "what happened last week"};

// True when one of the phrases occurs in the lower-cased text as a plain substring.
bool is_activity_recap_question(std::string_view text);

inline constexpr std::size_t kRecapMaxCards = 20;
inline constexpr std::size_t kRecapLeadingCaptures = 3;

// The pool with the cards woven in: the three newest screen captures later than every card,
// then at most 20 cards (the first 20 as given) oldest first, then the other later captures
// newest first, then everything else in its order. Pool entries with a card's id are dropped.
// Timestamps are compared as texts. No cards: the pool unchanged.
std::vector<RetrievalCandidate> recap_backbone(std::vector<RetrievalCandidate> pool,
                                               std::vector<RetrievalCandidate> cards);

}  // namespace vantlecor::retrieval
