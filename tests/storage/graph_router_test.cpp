#include "storage/graph_router.h"

#include "intelligence/entity_hash.h"
#include "relationship_support.h"

namespace vantlecor::storage {
namespace {

using test::must;
using test::TripleRow;

class GraphRouterTest : public test::TripleVaultTest {
 protected:
  std::optional<GraphRouterAnswer> ask(std::string_view question) {
    return graph_router_answer(question, *storage_, clock_);
  }
  // A fact about the person with this address.
  void fact(const std::string& email, const std::string& name, const std::string& predicate, const std::string& object,
            const std::string& valid_from = "2026-01-01T00:00:00+00:00",
            std::optional<std::int64_t> message = std::nullopt) {
    put_triple({.subject_hash = intelligence::sender_entity_hash(email),
                .subject_name = name,
                .predicate = predicate,
                .object = object,
                .valid_from = valid_from,
                .source_message_id = message});
  }
  base::ManualClock clock_{base::SystemTime{std::chrono::seconds(1773144000)}};
};

TEST_F(GraphRouterTest, EachRouteAnswersWithItsHeaderLinesAndLabel) {
  fact("eve@x.com", "Eve", "blocked_by", "legal review", "2026-01-01T00:00:00+00:00");
  fact("bo@x.com", "Bo", "blocked_by", "Eve", "2026-02-01T00:00:00+00:00");
  fact("eve@x.com", "Eve", "reports_to", "Dana SCULLY");
  fact("bo@x.com", "Bo", "works_at", "Acme Corp");
  fact("bo@x.com", "Bo", "completed", "the Q3 report");
  struct Case {
    std::string question;
    GraphRouterAnswer answer;
  };
  const std::vector<Case> cases = {
      {"  Who's blocked right now? ",
       {"who_blocked",
        "Currently blocked",
        {"Currently blocked (from your knowledge graph):", "  - Bo is blocked by Eve",
         "  - Eve is blocked by legal review"}}},
      {"Who reports to DANA?",
       {"reports_to", "Reports to dana", {"People who report to dana:", "  - Eve (reports_to Dana SCULLY)"}}},
      {"who works for acme?", {"works_at", "People at acme", {"People at acme:", "  - Bo (works_at Acme Corp)"}}},
      {"Who is at Acme corp",
       {"works_at", "People at acme corp", {"People at acme corp:", "  - Bo (works_at Acme Corp)"}}},
      {"who finished the Q3 report?",
       {"who_completed",
        "Completed: the q3 report",
        {"Who completed something matching 'the q3 report':", "  - Bo completed the Q3 report"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    EXPECT_EQ(ask(c.question), c.answer);
  }
}

TEST_F(GraphRouterTest, TheCapturedNameStopsAtTheClassOrAtFortyOneCharacters) {
  const std::string long_name(50, 'a');
  fact("bo@x.com", "Bo", "works_at", long_name);
  fact("cy@x.com", "Cy", "works_at", "o'brien-smith & sons");
  const auto capped = ask("who works at " + long_name);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->title, "People at " + std::string(41, 'a'));
  const auto stopped = ask("who works at O'Brien-Smith & Sons");
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->title, "People at o'brien-smith");
}

TEST_F(GraphRouterTest, WorksOnListsEachFactOnceForPeopleWithAnAddress) {
  put_person({.name = "Kim Ray", .email = "kim@x.com"});
  put_person({.name = "Kim R.", .email = "KIM@x.com "});  // the same address: the same facts
  put_person({.name = "Kim NoMail"});
  fact("kim@x.com", "Kim Ray", "works_on", "Apollo", "2026-01-02T00:00:00+00:00");
  fact("kim@x.com", "Kim Ray", "owns", "the budget", "2026-01-03T00:00:00+00:00");
  fact("kim@x.com", "Kim Ray", "likes", "tea");
  const auto answer = ask("What is Kim working on?");
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (GraphRouterAnswer{"works_on",
                                        "kim \u2014 work in flight",
                                        {"What kim is working on:", "  - owns: the budget", "  - works_on: Apollo"}}));

  const auto people = resolve_people_by_name(*storage_, " kim ", clock_);
  ASSERT_EQ(people.size(), 2u);
  EXPECT_EQ(people[0].entity_hash, intelligence::sender_entity_hash("kim@x.com"));
  EXPECT_FALSE(people[0].is_automated);
  EXPECT_TRUE(resolve_people_by_name(*test::unmigrated_storage(), "kim", clock_).empty());
}

TEST_F(GraphRouterTest, PromisesComeOnlyFromSentMailAndEmptyRoutesFallThrough) {
  const auto sent = put_message("m-sent", "outbound");
  const auto received = put_message("m-received", "inbound");
  fact("me@x.com", "Me", "promised", "send the deck", "2026-01-02T00:00:00+00:00", sent);
  fact("bo@x.com", "Bo", "promised", "call back", "2026-01-03T00:00:00+00:00", received);
  // Matches the blocked route first, which finds nothing active.
  fact("bo@x.com", "Bo", "blocked_by", "old", "2026-01-01T00:00:00+00:00");
  exec("UPDATE relationship_triples SET ended_at = '2026-01-05T00:00:00+00:00' WHERE predicate = 'blocked_by'");
  const auto answer = ask("Who is blocked, and what did I promise?");
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (GraphRouterAnswer{"what_promised",
                                        "Your commitments",
                                        {"Commitments you made (from your sent mail):", "  - promised: send the deck"}}));
  EXPECT_FALSE(ask("who is blocked?"));
  EXPECT_FALSE(ask("who reports to nobody"));
}

TEST_F(GraphRouterTest, BlankOrUnmatchedQuestionsReadNothing) {
  test::SqlTrace trace(connections());
  EXPECT_FALSE(ask(""));
  EXPECT_FALSE(ask(" \u3000\n"));
  EXPECT_FALSE(ask("what's the weather like?"));
  EXPECT_TRUE(trace.runs().empty());
  // A failing database is no error: the routes just find nothing.
  EXPECT_FALSE(graph_router_answer("who is blocked? what did i promise", *test::unmigrated_storage(), clock_));
}

}  // namespace
}  // namespace vantlecor::storage
