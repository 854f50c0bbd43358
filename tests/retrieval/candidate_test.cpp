#include "retrieval/candidate.h"

#include <gtest/gtest.h>

namespace vantlecor::retrieval {
namespace {

TEST(GraphRouterName, JoinsLinesUnderTheRouterId) {
  const base::ManualClock clock(base::SystemTime{std::chrono::milliseconds(1767225600500)});
  const EvidenceSource two = graph_router_name("who_blocked", "Currently blocked", {"header", "  - a"}, clock);
  EXPECT_EQ(two, (EvidenceSource{.content_item_id = "graph-router:who_blocked",
                                 .source_type = "GraphRouter",
                                 .source_id = "",
                                 .title = "Currently blocked",
                                 .origin = "",
                                 .timestamp = "2026-01-01T00:00:00.500+00:00",
                                 .chunk_text = "header\n  - a",
                                 .score = 0.997f}));
  EXPECT_EQ(graph_router_name("x", "t", {"only"}, clock).chunk_text, "only");
  EXPECT_EQ(graph_router_name("x", "t", {}, clock).chunk_text, "");
}

TEST(EvidenceSourceFromCandidate, DropsHitsAndFillsAbsentTexts) {
  RetrievalCandidate c{.id = "triple:4",
                       .source_type = "GraphTriple",
                       .title = "Ana works_on Apollo",
                       .timestamp = "",
                       .text = "Ana works_on Apollo",
                       .hits = {{"graph-stream", 1, 0.5f}},
                       .source_id = std::nullopt,
                       .origin = "email",
                       .interruption_level = "Urgent",
                       .score = 0.25f};
  EXPECT_EQ(evidence_source_from_candidate(c), (EvidenceSource{.content_item_id = "triple:4",
                                                               .source_type = "GraphTriple",
                                                               .source_id = "",
                                                               .title = "Ana works_on Apollo",
                                                               .origin = "email",
                                                               .timestamp = "",
                                                               .chunk_text = "Ana works_on Apollo",
                                                               .score = 0.25f}));
}

}  // namespace
}  // namespace vantlecor::retrieval
