#include "retrieval/graph_router.h"

#include <gtest/gtest.h>

namespace vantlecor::retrieval {
namespace {

TEST(GraphRouterEvidence, JoinsLinesUnderTheRouteIdStampedNow) {
  const base::ManualClock clock(base::SystemTime{std::chrono::milliseconds(1767225600500)});
  const storage::GraphRouterAnswer two{"who_blocked", "Currently blocked", {"header", "  - a"}};
  EXPECT_EQ(graph_router_evidence(two, clock), (ContextSource{.content_item_id = "graph-router:who_blocked",
                                                               .source_type = "GraphRouter",
                                                               .source_id = "",
                                                               .title = "Currently blocked",
                                                               .app_name = "",
                                                               .timestamp = "2026-01-01T00:00:00.500+00:00",
                                                               .chunk_text = "header\n  - a",
                                                               .similarity = 0.997f}));
  EXPECT_EQ(graph_router_evidence({"x", "t", {"only"}}, clock).chunk_text, "only");
  EXPECT_EQ(graph_router_evidence({"x", "t", {}}, clock).chunk_text, "");
  const base::ManualClock whole_second(base::SystemTime{std::chrono::seconds(1773144000)});
  EXPECT_EQ(graph_router_evidence(two, whole_second).timestamp, "2026-03-10T12:00:00+00:00");
}

}  // namespace
}  // namespace vantlecor::retrieval
