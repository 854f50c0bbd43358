// Recent screen captures that name the words of a question: each content word is looked up on
// its own in the captures' word index within a time window (the last six hours by default),
// and the newest captures found become candidates, each once. Captures of AI chat tools never
// count.
#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "retrieval/candidate.h"
#include "retrieval/vault_reads.h"

namespace vantlecor::retrieval {

inline constexpr std::size_t kEntityCaptureLimit = 25;

// At most 25 "ScreenCapture" candidates with an "entity-captures" hit, newest first (equal
// times by the best position any word's lookup gave them). Not armed, or no content word:
// none, and nothing is read. A word whose lookup fails or raises is logged and contributes
// nothing. All lookups start before the first is awaited; merging happens on this thread.
// Blocks; once `stop` is requested the call returns none without waiting.
std::vector<RetrievalCandidate> retrieve_entity_captures(const VaultReads& reads, std::string_view question,
                                                         const std::optional<TimeWindow>& window, bool armed,
                                                         std::stop_token stop = {});

}  // namespace vantlecor::retrieval
