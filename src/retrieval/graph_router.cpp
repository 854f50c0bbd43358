#include "retrieval/graph_router.h"

#include "base/time.h"

namespace vantlecor::retrieval {

ContextSource graph_router_evidence(const storage::GraphRouterAnswer& answer, const base::Clock& clock) {
  std::string text;
  for (std::size_t i = 0; i < answer.lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += answer.lines[i];
  }
  return {.content_item_id = "graph-router:" + answer.key,
          .source_type = "GraphRouter",
          .source_id = {},
          .title = answer.title,
          .app_name = {},
          .timestamp = base::format_rfc3339(clock.now(), base::Fraction::Auto, base::Zone::Colon),
          .chunk_text = std::move(text),
          .similarity = kGraphRouterScore};
}

}  // namespace vantlecor::retrieval
