// Knowledge-graph facts about the people a chat turn's evidence concerns, put before the
// answering model: one evidence item per person (at most three), listing their active facts.
#pragma once

#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/clock.h"
#include "retrieval/candidate.h"

namespace vantlecor::storage {
struct Storage;
}

namespace vantlecor::inbound {

inline constexpr std::size_t kGraphEnrichPeople = 3;
inline constexpr std::size_t kGraphEnrichFacts = 6;
inline constexpr float kGraphEnrichScore = 0.985f;

// For the first three distinct people among `candidates` (by their e-mail address, lower-cased)
// whose entity hash is not in `known_hashes` and who have active facts: an item "Facts: <name>"
// whose text lists their six newest facts. An address that starts with its "@", has fewer than
// three bytes after it, or no "." after it is passed over. The name is the person's contact
// name, else the address. Never fails: a failed read leaves the
// person out. Blocking (database reads).
std::vector<retrieval::EvidenceItem> graph_enrich_participants(
    std::span<const retrieval::RetrievalCandidate> candidates, std::unordered_set<std::string> known_hashes,
    storage::Storage& storage, const base::Clock& clock = base::real_clock());

}  // namespace vantlecor::inbound
