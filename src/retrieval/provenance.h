// Who wrote each channel message among a question's candidates: one sentence in front of its
// text says whether the user received it (and from whom) or sent it (and to whom), so that an
// answer never mixes up the two. Logs to "vantlecor_desktop_lib::retrieval".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/candidate.h"
#include "retrieval/steps.h"
#include "storage/contact_lookups.h"

namespace vantlecor::retrieval {

// A candidate of this kind is a channel message whose direction the message index may know.
inline constexpr std::string_view kChannelTypePrefix = "Channel";

// The note for one direction row: "inbound" with or without a sender, "outbound" with or
// without recipients (a JSON array of texts, blanks dropped, joined by ", "; any other text
// counts as none). Nothing for any other direction, "Inbound" included.
std::optional<std::string> provenance_note(const storage::MessageDirection& row);

// Puts the note and a line feed in front of the text of every candidate whose id has a row,
// after one storage read for the ids of the channel candidates (none without one). A failed
// read leaves the pool as it was after its warning ("enrich_message_direction: join error" or
// "... storage error").
void enrich_message_direction(std::vector<RetrievalCandidate>& pool, const StorageSources& sources);

}  // namespace vantlecor::retrieval
