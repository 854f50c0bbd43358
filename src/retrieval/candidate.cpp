#include "retrieval/candidate.h"

#include "base/time.h"

namespace vantlecor::retrieval {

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

EvidenceSource graph_router_name(std::string_view router, std::string_view label, const std::vector<std::string>& lines,
                                 const base::Clock& clock) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return {.content_item_id = "graph-router:" + std::string(router),
          .source_type = "GraphRouter",
          .source_id = {},
          .title = std::string(label),
          .origin = {},
          .timestamp = base::format_rfc3339(clock.now(), base::Fraction::Auto, base::Zone::Colon),
          .chunk_text = std::move(text),
          .score = kGraphRouterScore};
}

}  // namespace vantlecor::retrieval
