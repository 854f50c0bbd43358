// The user's personal facts for a question: the active assistant notes that bear on it, put
// ahead of all retrieved evidence. Chosen by meaning when the on-device embedding model is
// installed (note_ranking.h), else by the words a note shares with the question.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "retrieval/candidate.h"
#include "retrieval/router.h"
#include "storage/assistant_notes.h"

namespace vantlecor::retrieval {

inline constexpr std::size_t kMaxWordPathFacts = 12;
inline constexpr std::size_t kMinFactWordBytes = 3;

// The notes the user stated or that came with the account: candidates even without a shared word.
bool always_kept_note(std::string_view source);

// The distinct words of a text: maximal runs of letters and digits (any script) of at least 3
// bytes, their ASCII letters lower-cased (other letters keep their case).
std::unordered_set<std::string> word_set(std::string_view text);

// The number of distinct words of `text` that are in `words`; 0 for an empty set.
std::size_t shared_word_count(std::string_view text, const std::unordered_set<std::string>& words);

// "assistant_note:<id>", "PersonalFact", "personal fact", stamped with the note's creation.
ContextSource personal_fact(const storage::AssistantNote& note, float similarity);

// The word path: the notes sharing a word with the question or of an always-kept source, by
// shared words, then confidence, then the later `last_reinforced_at` (stable), at most 12.
std::vector<storage::AssistantNote> notes_by_shared_words(const std::unordered_set<std::string>& question_words,
                                                          std::vector<storage::AssistantNote> notes);

// The question's personal facts, possibly none. The listing and the comparison each run as one
// step of `sources.steps`; a failed listing gives none, a failed comparison the word path.
std::vector<ContextSource> personal_facts_for(std::string_view question, const RetrievalSources& sources);

}  // namespace vantlecor::retrieval
