#include "retrieval/candidate.h"

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace vantlecor::retrieval {

float rank_fusion_score(std::uint32_t rank) { return 1.0f / (static_cast<float>(rank) + 60.0f); }

ContextSource context_source_from_candidate(const RetrievalCandidate& candidate) {
  return {.content_item_id = candidate.id,
          .source_type = candidate.source_type,
          .source_id = candidate.source_id.value_or(""),
          .title = candidate.title,
          .app_name = candidate.origin.value_or(""),
          .timestamp = candidate.timestamp,
          .chunk_text = candidate.text,
          .similarity = candidate.score};
}

void to_json(nlohmann::ordered_json& out, const ContextSource& source) {
  out = nlohmann::ordered_json::object();
  out["content_item_id"] = source.content_item_id;
  out["source_type"] = source.source_type;
  out["source_id"] = source.source_id;
  out["title"] = source.title;
  out["app_name"] = source.app_name;
  out["timestamp"] = source.timestamp;
  out["chunk_text"] = source.chunk_text;
  out["similarity"] = base::json_f32_number(source.similarity);
}

}  // namespace vantlecor::retrieval
