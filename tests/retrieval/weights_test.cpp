#include "retrieval/weights.h"

#include <gtest/gtest.h>

namespace vantlecor::retrieval {
namespace {

TEST(GraphPredicateWeight, MatchesWholeCaseSensitivePredicates) {
  const std::vector<std::pair<std::string, float>> cases = {
      {"owes", 1.5f},       {"committed_to", 1.5f}, {"needs_from", 1.5f}, {"blocked_by", 1.2f}, {"is_client_of", 1.2f},
      {"reports_to", 1.0f}, {"works_at", 1.0f},     {"knows", 0.7f},      {"mentioned", 0.7f},  {"Owes", 0.8f},
      {" owes", 0.8f},      {"owes_", 0.8f},        {"", 0.8f},           {"likes", 0.8f},
  };
  for (const auto& [predicate, weight] : cases) {
    SCOPED_TRACE(predicate);
    EXPECT_EQ(graph_predicate_weight(predicate), weight);
  }
}

TEST(MeetingTranscriptCandidate, FillsTheDefaultTitleAndOneRankedHit) {
  const RetrievalCandidate untitled =
      meeting_transcript_candidate("meeting:7", "", "2026-07-01T10:00:00+00:00", "Ana: hello", 0.5f, "meeting-recent", 0);
  EXPECT_EQ(untitled.id, "meeting:7");
  EXPECT_EQ(untitled.source_type, "MeetingTranscript");
  EXPECT_EQ(untitled.title, "Meeting transcript");
  EXPECT_EQ(untitled.timestamp, "2026-07-01T10:00:00+00:00");
  EXPECT_EQ(untitled.text, "Ana: hello");
  ASSERT_EQ(untitled.hits.size(), 1u);
  EXPECT_EQ(untitled.hits[0].retriever, "meeting-recent");
  EXPECT_EQ(untitled.hits[0].rank, 1u);
  EXPECT_EQ(untitled.hits[0].score, 0.5f);
  EXPECT_EQ(untitled.score, 0.5f);
  EXPECT_FALSE(untitled.source_id || untitled.origin || untitled.interruption_level);

  const RetrievalCandidate third = meeting_transcript_candidate("m", "Standup", "", "", 0.25f, "meeting-today", 2);
  EXPECT_EQ(third.title, "Standup");
  EXPECT_EQ(third.hits[0].rank, 3u);
}

TEST(CalendarKeywordTerms, DropsSingleCharactersAndAsciiNumbers) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(calendar_keyword_terms({"a", "42", "q3", "budget", "2024"}), (Words{"q3", "budget"}));
  // One letter outside ASCII and one digit: two characters, three bytes.
  EXPECT_EQ(calendar_keyword_terms({"é1", "é", "\u0663\u0664", "15", ""}), (Words{"é1", "\u0663\u0664"}));
}

}  // namespace
}  // namespace vantlecor::retrieval
