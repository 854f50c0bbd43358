// Which candidates still count as evidence: content captured from an AI chat tool never does,
// and a question about the future keeps only the kinds that can lie ahead and what is newer
// than a reference list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/candidate.h"

namespace vantlecor::retrieval {

// True for an application on the AI chat list (compared whole, ignoring case, with or without
// ".exe": "cursor" is "Cursor.exe", "cursor-helper" is not), or for a title that holds one of
// the services' web addresses or ends a window title the way their desktop pages do.
bool is_ai_chat_surface(std::optional<std::string_view> app_name, std::string_view title);

// The five AI chat applications as captures record them ("claude.exe", "ChatGPT.exe", ...), in
// order: the exclusion list of the window listings.
std::vector<std::string> ai_chat_app_names();

// The candidates that are not AI chat surfaces (by origin and title), in order.
std::vector<RetrievalCandidate> drop_ai_chat_candidates(std::vector<RetrievalCandidate> candidates);

// True for the kinds that matter to a forward-looking question: "Followup", "InboxItem",
// "CalendarEvent" and the three channel kinds that wait on the user. Case-sensitive.
bool is_forward_looking_kind(std::string_view source_type);

// The candidates whose timestamp is empty or, compared as bytes, later than the newest of
// `reference`; all of them when the reference list is empty.
std::vector<RetrievalCandidate> keep_newer_than_reference(std::vector<RetrievalCandidate> candidates,
                                                          const std::vector<RetrievalCandidate>& reference);

}  // namespace vantlecor::retrieval
