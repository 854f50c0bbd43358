#include "retrieval/candidate.h"

namespace vantlecor::retrieval {

float rank_fusion_score(std::uint32_t rank) { return 1.0f / (static_cast<float>(rank) + 60.0f); }

EvidenceSource evidence_source_from_candidate(const RetrievalCandidate& candidate) {
  return {.content_item_id = candidate.id,
          .source_type = candidate.source_type,
          .source_id = candidate.source_id.value_or(""),
          .title = candidate.title,
          .origin = candidate.origin.value_or(""),
          .timestamp = candidate.timestamp,
          .chunk_text = candidate.text,
          .score = candidate.score};
}

}  // namespace vantlecor::retrieval
