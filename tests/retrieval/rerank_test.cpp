// The rerank: boost factors, chrome and digest tests, term weights, and the reshaping steps
// (near-duplicates, per-source cap, type share cap, in-window rescue), each on a small list
// that shows the rule.
#include <gtest/gtest.h>

#include <cmath>

#include "retrieval/rerank.h"
#include "window_vault.h"

namespace vantlecor::retrieval {
namespace {

using window_test::candidate_ids;

RetrievalCandidate item(std::string id, float score, std::string type = "Document", std::string text = "",
                        std::string stamp = "") {
  RetrievalCandidate c;
  c.id = std::move(id);
  c.source_type = std::move(type);
  c.text = std::move(text);
  c.timestamp = std::move(stamp);
  c.score = score;
  return c;
}

RetrievalCandidate with_origin(RetrievalCandidate c, std::string origin) {
  c.origin = std::move(origin);
  return c;
}

// "p0 p1 ... p{n-1}" with the prefix `p`.
std::string numbered_words(const std::string& p, int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) out += p + std::to_string(i) + " ";
  return out;
}

const RerankContext kAt{.now = "2026-03-10T12:00:00Z"};

TEST(RerankBoost, EachFactorAsItsRuleSays) {
  const TimeWindow day{"2026-03-10T00:00:00Z", "2026-03-10T23:59:59Z"};
  auto titled = [](std::string type, std::string title) {
    RetrievalCandidate c = item("x", 1, std::move(type));
    c.title = std::move(title);
    return c;
  };
  auto level = [](std::string l) {
    RetrievalCandidate c = item("x", 1);
    c.interruption_level = std::move(l);
    return c;
  };
  struct Case {
    const char* name;
    RetrievalCandidate candidate;
    RerankContext context;
    float want;
  };
  const std::vector<Case> cases = {
      {"plain", item("x", 1), {}, 1.0f},
      {"devtools title", titled("ScreenCapture", "Page - DevTools"), {}, 0.45f},
      {"devtools on a document", titled("Document", "Page - DevTools"), {}, 1.0f},
      {"a ticket key", titled("Document", "Fix OPS-1234 today"), {}, 1.4f},
      {"an issue number in the text", item("x", 1, "Document", "see #482 for details"), {}, 1.4f},
      {"a number glued to a word", item("x", 1, "Document", "abc#482"), {}, 1.0f},
      {"30 seconds old", item("x", 1, "Document", "", "2026-03-10T11:59:30Z"), kAt, 4.0f},
      {"four minutes old", item("x", 1, "Document", "", "2026-03-10T11:56:00Z"), kAt, 2.5f},
      {"exactly 30 days old", item("x", 1, "Document", "", "2026-02-08T12:00:00Z"), kAt, 0.7f},
      {"a day short of 30 days", item("x", 1, "Document", "", "2026-02-09T12:00:00Z"), kAt, 0.85f},
      {"in the future", item("x", 1, "Document", "", "2026-03-11T12:00:00Z"), kAt, 1.0f},
      {"an unparsable stamp", item("x", 1, "Document", "", "yesterday"), kAt, 1.0f},
      {"the current application", with_origin(item("x", 1), "CODE"), {.current_app = "code"}, 1.5f},
      {"a follow-up", item("x", 1, "Followup"), {}, 1.5f},
      {"a focus summary", item("x", 1, "FocusSummary"), {}, 0.6f},
      {"an activity card", item("x", 1, "ActivityCard"), {}, 1.8f},
      {"an event in the window", item("x", 1, "CalendarEvent", "", "2026-03-10T15:00:00Z"), {.window = day}, 1.4f},
      {"an event outside it", item("x", 1, "CalendarEvent", "", "2026-03-12T15:00:00Z"), {.window = day}, 1.0f},
      {"an event without a window", item("x", 1, "CalendarEvent", "", "2026-03-10T15:00:00Z"), {}, 1.0f},
      {"a meeting in the window", item("x", 1, "MeetingTranscript", "", "2026-03-10T09:00:00Z"), {.window = day}, 1.6f},
      {"urgent", level("Urgent"), {}, 1.5f},
      {"important", level("Important"), {}, 1.3f},
      {"noise", level("Noise"), {}, 0.5f},
      {"digest level", level("Digest"), {}, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(rerank_boost_factor(c.candidate, c.context), c.want);
  }
}

TEST(RerankTests, ChromeAndDigests) {
  EXPECT_TRUE(rerank_is_ui_chrome("Inspector \u2014 DEVTOOLS", "anything at all"));
  EXPECT_TRUE(rerank_is_ui_chrome("Desktop", "Type here to search"));
  // Eight words or more, at least half of them distinct: real content beside the taskbar.
  EXPECT_FALSE(rerank_is_ui_chrome("Desktop", "Type here to search quarterly plan draft notes review"));
  EXPECT_TRUE(rerank_is_ui_chrome("Desktop", "type here to search search search search search search"));
  EXPECT_FALSE(rerank_is_ui_chrome("Report", "Quarterly numbers"));

  EXPECT_TRUE(rerank_is_digest("InboxItem", "Your Weekly Digest", "items"));
  EXPECT_TRUE(rerank_is_digest("ChannelEmail", "Hello", "Click to UNSUBSCRIBE"));
  EXPECT_TRUE(rerank_is_digest("InboxItem", "Daily", "digest \u2014 three items"));
  EXPECT_FALSE(rerank_is_digest("Document", "Your weekly digest", "items"));
  EXPECT_FALSE(rerank_is_digest("InboxItem", "Lunch", "See you at noon"));
}

TEST(RerankStage, TermWeightsAndPassiveItems) {
  // Only stop words and one-letter words: scores by the boost factors alone, best first.
  auto ranked = rerank_stage("what is a", {item("a", 1.0f), item("b", 2.0f, "Followup")}, {}, 10);
  EXPECT_EQ(candidate_ids(ranked), (std::vector<std::string>{"b", "a"}));
  EXPECT_FLOAT_EQ(ranked[0].score, 3.0f);

  // A term in every candidate weighs ln(1) = 0.
  ranked = rerank_stage("budget", {item("a", 1.0f, "Document", "the budget"), item("b", 2.0f, "Document", "budget")},
                        {}, 10);
  EXPECT_FLOAT_EQ(ranked[0].score, 2.0f);
  EXPECT_FLOAT_EQ(ranked[1].score, 1.0f);

  // A rare term: three times its weight in a title, once in the text.
  RetrievalCandidate titled = item("t", 1.0f);
  titled.title = "Falcon launch";
  ranked = rerank_stage(
      "falcon", {titled, item("x", 1.0f, "Document", "about falcon"), item("y", 1.0f), item("z", 1.0f)}, {}, 10);
  const float idf = std::log(4.0f / 2.0f);
  EXPECT_EQ(candidate_ids(ranked), (std::vector<std::string>{"t", "x", "y", "z"}));
  EXPECT_FLOAT_EQ(ranked[0].score, 3 * idf + 1);
  EXPECT_FLOAT_EQ(ranked[1].score, idf + 1);

  // A digest sinks unless the question is about such items.
  RetrievalCandidate digest = item("digest", 1.0f, "InboxItem", "Your daily digest of classified items");
  EXPECT_FLOAT_EQ(rerank_stage("the invoice from Harbour", {digest}, {}, 10).front().score, 1.0f);
  EXPECT_FLOAT_EQ(rerank_stage("news from Harbour", {digest}, {}, 10).front().score, 0.1f);

  EXPECT_TRUE(rerank_stage("anything", {}, {.quota_mode = true}, 10).empty());
  EXPECT_EQ(rerank_stage("x", {item("a", 1), item("b", 3), item("c", 2)}, {}, 2).size(), 2u);
}

TEST(RerankReshape, NearDuplicatesFromAJaccardRatioOf082) {
  const std::string shared = numbered_words("w", 0, 41);
  struct Case {
    int own_a, own_b;  // words only in A, only in B
    bool demoted;
  };
  // 41 shared words: 41 / 50 is exactly 0.82; 41 / 51 is below it.
  for (const Case c : {Case{5, 4, true}, Case{5, 5, false}, Case{0, 0, true}}) {
    SCOPED_TRACE(c.own_a * 10 + c.own_b);
    std::vector<RetrievalCandidate> list = {item("a", 3, "Document", shared + numbered_words("a", 0, c.own_a)),
                                            item("b", 2, "Document", shared + numbered_words("b", 0, c.own_b)),
                                            item("short", 1, "Document", "eleven words or fewer here")};
    rerank_candidates(list, 10, {});
    EXPECT_EQ(candidate_ids(list), c.demoted ? (std::vector<std::string>{"a", "short", "b"})
                                             : (std::vector<std::string>{"a", "b", "short"}));
  }
}

TEST(RerankReshape, CapsAndTheInWindowRescue) {
  // Five captures of one application and one of another: the fourth and fifth step back.
  std::vector<RetrievalCandidate> list;
  for (int i = 1; i <= 5; ++i)
    list.push_back(with_origin(item("code" + std::to_string(i), 1, "ScreenCapture"), "Code"));
  list.push_back(with_origin(item("term", 1, "ScreenCapture"), "Terminal"));
  rerank_candidates(list, 10, {.quota_mode = true});
  EXPECT_EQ(candidate_ids(list), (std::vector<std::string>{"code1", "code2", "code3", "term", "code4", "code5"}));

  // Nine captures of nine applications, then three events, top_k 10: four captures a kind.
  std::vector<RetrievalCandidate> mixed;
  for (int i = 1; i <= 9; ++i)
    mixed.push_back(with_origin(item("c" + std::to_string(i), 1, "ScreenCapture"), "app" + std::to_string(i)));
  for (int i = 1; i <= 3; ++i) mixed.push_back(item("e" + std::to_string(i), 1, "CalendarEvent"));
  std::vector<RetrievalCandidate> briefing = mixed;
  rerank_candidates(mixed, 10, {.quota_mode = true});
  EXPECT_EQ(candidate_ids(mixed),
            (std::vector<std::string>{"c1", "c2", "c3", "c4", "e1", "e2", "e3", "c5", "c6", "c7", "c8", "c9"}));
  rerank_candidates(briefing, 10, {.quota_mode = false});
  EXPECT_EQ(candidate_ids(briefing).front(), "c1");
  EXPECT_EQ(candidate_ids(briefing)[9], "e1");

  // Twelve documents, the two inside the window ranked 11 and 12: both rise into the first 10.
  const TimeWindow window{"2026-03-10T00:00:00Z", "2026-03-10T23:59:59Z"};
  std::vector<RetrievalCandidate> dated;
  for (int i = 1; i <= 12; ++i)
    dated.push_back(
        item("d" + std::to_string(i), 1, "Document", "", i <= 10 ? "2026-01-05T10:00:00Z" : "2026-03-10T10:00:00Z"));
  std::vector<RetrievalCandidate> unrescued = dated;
  rerank_candidates(dated, 10, {.window = window, .quota_mode = true});
  EXPECT_EQ(candidate_ids(dated),
            (std::vector<std::string>{"d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d11", "d12", "d9", "d10"}));
  rerank_candidates(unrescued, 10, {.window = window, .quota_mode = false});
  EXPECT_EQ(candidate_ids(unrescued).back(), "d12");
}

}  // namespace
}  // namespace vantlecor::retrieval
