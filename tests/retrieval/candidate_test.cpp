#include "retrieval/candidate.h"

#include <gtest/gtest.h>

namespace vantlecor::retrieval {
namespace {

TEST(ContextSourceFromCandidate, DropsHitsAndFillsAbsentTexts) {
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
  EXPECT_EQ(context_source_from_candidate(c), (ContextSource{.content_item_id = "triple:4",
                                                               .source_type = "GraphTriple",
                                                               .source_id = "",
                                                               .title = "Ana works_on Apollo",
                                                               .app_name = "email",
                                                               .timestamp = "",
                                                               .chunk_text = "Ana works_on Apollo",
                                                               .similarity = 0.25f}));
}

}  // namespace
}  // namespace vantlecor::retrieval
