#include "inbound/graph_enrich.h"

#include "base/text.h"
#include "base/time.h"
#include "intelligence/entity_hash.h"
#include "storage/contact_lookups.h"
#include "storage/relationship_triples.h"

namespace vantlecor::inbound {
namespace {

// The first "@" is neither the first byte nor one of the last three, and a "." follows it.
bool looks_like_address(std::string_view address) {
  const auto at = address.find('@');
  if (at == std::string_view::npos || at == 0 || at + 3 >= address.size()) return false;
  return address.find('.', at + 1) != std::string_view::npos;
}

}  // namespace

std::vector<retrieval::EvidenceItem> graph_enrich_participants(
    std::span<const retrieval::RetrievalCandidate> candidates, std::unordered_set<std::string> known_hashes,
    storage::Storage& storage, const base::Clock& clock) {
  std::vector<retrieval::EvidenceItem> items;
  for (const auto& candidate : candidates) {
    if (items.size() == kGraphEnrichPeople) break;
    if (!candidate.email) continue;
    const std::string_view trimmed = base::trim_unicode(*candidate.email);
    if (trimmed.empty() || !looks_like_address(trimmed)) continue;
    const std::string email = base::ascii_lower(trimmed);
    if (!known_hashes.insert(intelligence::sender_entity_hash(email)).second) continue;

    auto facts = storage::query_active_triples_by_subject(storage, intelligence::sender_entity_hash(email));
    if (!facts || facts->empty()) continue;
    std::string name = email;
    if (auto contact = storage::query_contact_by_email(storage, email);
        contact && *contact && (*contact)->display_name && !base::trim_unicode(*(*contact)->display_name).empty()) {
      name = *(*contact)->display_name;
    }
    std::string block = "Known facts about " + name + " (<" + email + ">):";
    for (std::size_t i = 0; i < facts->size() && i < kGraphEnrichFacts; ++i)
      block += "\n  - " + (*facts)[i].predicate + ": " + (*facts)[i].object_value;
    items.push_back(
        retrieval::EvidenceItem{.id = "graph-enrich:" + email,
                                .source = "GraphEnrich",
                                .reference = email,
                                .title = "Facts: " + name,
                                .extra = "",
                                .time = base::format_rfc3339(clock.now(), base::Fraction::Auto, base::Zone::Colon),
                                .text = std::move(block),
                                .score = kGraphEnrichScore});
  }
  return items;
}

}  // namespace vantlecor::inbound
