// The recap phrase test and the recap backbone: cards in time order led by the newest captures
// they do not cover.
#include "retrieval/recap.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace vantlecor::retrieval {
namespace {

TEST(RecapPhrase, SubstringsOfTheLowerCasedQuestion) {
  struct Case {
    std::string_view question;
    bool recap;
  };
  const Case cases[] = {
      {"What did I do with the spare keys?", true},  // a phrase, whatever the topic
      {"what I did today", false},
      {"WHAT HAPPENED TODAY", true},
      {"what did i  do this morning", false},  // two blanks break the phrase
      {"Summarize my week, please", true},
      {"How did I spend Tuesday?", true},
      {"what is on my calendar", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_activity_recap_question(c.question), c.recap) << c.question;
}

RetrievalCandidate recap_candidate(std::string id, std::string type, std::string timestamp) {
  return {.id = std::move(id), .source_type = std::move(type), .timestamp = std::move(timestamp)};
}

std::vector<std::string> recap_ids(const std::vector<RetrievalCandidate>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.id);
  return out;
}

TEST(RecapBackbone, TwentyCardsOldestFirstLedByTheThreeNewestCaptures) {
  test::LogCapture log;
  // 25 cards, most salient first; card i is stamped at 10:(59 - i) so the list is newest first.
  std::vector<RetrievalCandidate> cards;
  for (int i = 0; i < 25; ++i)
    cards.push_back(recap_candidate("card" + std::to_string(i), "ActivityCard", fmt::format("2026-03-04T10:{:02}:00Z", 59 - i)));
  std::vector<RetrievalCandidate> pool = {
      recap_candidate("doc", "Document", "2026-03-04T12:00:00Z"),
      recap_candidate("cap1", "ScreenCapture", "2026-03-04T11:01:00Z"),
      recap_candidate("cap-equal", "ScreenCapture", "2026-03-04T10:59:00Z"),  // as new as the newest card
      recap_candidate("cap2", "ScreenCapture", "2026-03-04T11:05:00Z"),
      recap_candidate("card3", "ScreenCapture", "2026-03-04T11:30:00Z"),  // shares a card's id
      recap_candidate("cap3", "ScreenCapture", "2026-03-04T11:03:00Z"),
      recap_candidate("cap4", "ScreenCapture", "2026-03-04T11:04:00Z"),
      recap_candidate("old", "ScreenCapture", "2026-03-04T09:00:00Z"),
      recap_candidate("cap5", "ScreenCapture", "2026-03-04T11:02:00Z"),
  };
  const auto out = recap_backbone(pool, cards);

  std::vector<std::string> want = {"cap2", "cap4", "cap3"};
  for (int i = 19; i >= 0; --i) want.push_back("card" + std::to_string(i));
  for (const char* id : {"cap5", "cap1", "doc", "cap-equal", "old"}) want.push_back(id);
  EXPECT_EQ(recap_ids(out), want);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"recap backbone: live tail leads, then the distilled timeline"});
  EXPECT_EQ(log.events().front().fields.at("cards"), "20");
}

TEST(RecapBackbone, NoCardsLeavesThePoolAsItWas) {
  test::LogCapture log;
  const std::vector<RetrievalCandidate> pool = {recap_candidate("b", "ScreenCapture", "2"),
                                                recap_candidate("a", "Document", "1")};
  EXPECT_EQ(recap_ids(recap_backbone(pool, {})), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(log.events().empty());
}

}  // namespace
}  // namespace vantlecor::retrieval
