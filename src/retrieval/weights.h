// Small pieces the retriever branches share: the weight of a relationship predicate in graph
// scoring, one meeting transcript as a candidate, and which question terms may serve as
// calendar keywords.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/candidate.h"

namespace vantlecor::retrieval {

// 1.5 for obligations ("owes", "promised", ...), 1.2 for blockers and clients, 1.0 for work
// ties, 0.7 for loose ties ("knows", "follows", "mentioned"), 0.8 for any other text. The
// predicate is compared whole and case-sensitively.
float graph_predicate_weight(std::string_view predicate);

// The transcript as a "MeetingTranscript" candidate: its title, or "Meeting transcript"
// when empty; the whole text; one hit labelled `label` at rank index + 1 with `score`.
RetrievalCandidate meeting_transcript_candidate(std::string id, std::string title, std::string timestamp,
                                                std::string text, float score, std::string_view label,
                                                std::size_t index);

// The keywords of at least 2 characters with at least one that is not an ASCII digit, in
// order: "a" and "2024" go, "q3" and "budget" stay.
std::vector<std::string> calendar_keyword_terms(const std::vector<std::string>& keywords);

}  // namespace vantlecor::retrieval
