// Retrieval arming on a real vault: the content-anchor gate's document frequencies over the
// word index, the words it never counts, its failures, and the arming rule around it.
#include "retrieval/arming.h"

#include <gtest/gtest.h>

#include "storage/search_fixture.h"
#include "support/log_capture.h"

namespace vantlecor::retrieval {
namespace {

// `total` items of filler text; each word of `rare` is written into the first n of them.
class GateVault {
 public:
  GateVault(int total, const std::vector<std::pair<std::string, int>>& rare) {
    vault.exec("BEGIN");
    for (int i = 0; i < total; ++i) {
      std::string text = "daily notes filler entry";
      for (const auto& [word, n] : rare)
        if (i < n) text += " " + word;
      vault.add_item({.id = "item-" + std::to_string(i), .source_id = "src-" + std::to_string(i), .text = text});
    }
    vault.exec("COMMIT");
  }
  bool gate(std::string_view question) { return content_anchor_gate(vault.storage, question); }
  storage::test::SearchVault vault;
};

TEST(ContentAnchorGate, RareWordsAreAnchorsAndTimeWordsNeverAre) {
  GateVault v(1000, {{"turbine", 3},
                     {"gearbox", 49},
                     {"ledger", 60},
                     {"2025", 3},
                     {"qa", 3},
                     {"v2-beta", 3},
                     {"friday", 3},
                     {"minutes", 3},
                     {"afternoon", 3},
                     {"march", 3}});
  struct Case {
    std::string_view question;
    bool opens;
  };
  const Case cases[] = {
      {"What did I do yesterday afternoon?", true},  // stop words and time words only
      {"the decision on the turbine contract last week", false},  // ln(1000/3) = 5.8
      {"notes about the gearbox", false},                          // ln(1000/49) = 3.02
      {"notes about the ledger", true},                            // ln(1000/60) = 2.81
      {"zeppelin notes", true},                                     // df 0 is no anchor
      {"zeppelin turbine", false},                                  // the next candidate decides
      {"qa results from 2025", true},          // two characters, and only digits
      {"status of v2-beta", false},            // letters, digits and a hyphen
      {"plans for next Friday", true},
      {"what changed in the last 20 minutes", true},
      {"since March 5th, 2025", true},
      {"minutes of the board", false},  // without the recent-minutes phrase it is a word like any other
  };
  for (const auto& c : cases) EXPECT_EQ(v.gate(c.question), c.opens) << c.question;
}

TEST(ContentAnchorGate, UnderTwoHundredItemsEveryQuestionOpensIt) {
  GateVault v(199, {{"turbine", 1}});
  EXPECT_TRUE(v.gate("the turbine contract"));
}

TEST(ContentAnchorGate, AFailedProbeKeepsItShutAndNamesTheToken) {
  GateVault v(300, {});
  v.vault.exec("DROP TABLE content_items_fts");
  test::LogCapture log;
  EXPECT_FALSE(v.gate("zeppelin turbine"));
  const auto events = log.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::Warn);
  EXPECT_EQ(events[0].target, "vantlecor_desktop_lib::retrieval::corpus_stats");
  EXPECT_EQ(events[0].message, "anchor gate: df probe failed — not arming");
  EXPECT_EQ(events[0].fields.at("token"), "zeppelin");
  EXPECT_NE(events[0].fields.at("error").find("content token doc frequency"), std::string::npos);

  v.vault.exec("DROP TABLE content_items");
  EXPECT_FALSE(v.gate("zeppelin"));
  EXPECT_EQ(log.messages().back(), "anchor gate: count_content_items failed — not arming");
}

TEST(ActivityArming, RecapSignalsArmWithoutTheGateAndWindowsAskIt) {
  GateVault v(1000, {{"turbine", 3}});
  const plan::ResolvedSpan week{"2026-03-01T00:00:00+00:00", "2026-03-08T00:00:00+00:00"};
  plan::StructuredPlan captures;
  captures.data_types = {plan::DataType::Email, plan::DataType::Capture};
  plan::StructuredPlan mixed;
  mixed.focus = plan::PlanFocus::Mixed;
  struct Case {
    std::string name;
    PlannedQuery planned;
    bool armed;
    std::vector<std::string> logged;  // "phrase narrow_plan focus anchor"
  };
  const Case cases[] = {
      {"a recap phrase, even with an anchor", {.question = "what did I do on the turbine?"}, true,
       {"true false false false"}},
      {"a capture plan", {.question = "the turbine screen", .plan = captures}, true, {"false true false false"}},
      {"a mixed focus", {.question = "turbine", .plan = mixed}, true, {"false false true false"}},
      {"a window and no anchor", {.question = "what was open then", .window = week}, true, {"false false false true"}},
      {"a window and an anchor", {.question = "the turbine then", .window = week}, false, {}},
      {"a window without bounds", {.question = "what was open then", .window = plan::ResolvedSpan{}}, false, {}},
      {"no window", {.question = "what was open then"}, false, {}},
  };
  for (const auto& c : cases) {
    test::LogCapture log;
    EXPECT_EQ(activity_retrievers_armed(c.planned, v.vault.storage, inline_steps()), c.armed) << c.name;
    std::vector<std::string> logged;
    for (const auto& e : log.events()) {
      EXPECT_EQ(e.message, "activity arming: per-arm provenance (narrow-plan retirement review, design §8 step 8)");
      EXPECT_EQ(e.target, "vantlecor_desktop_lib::retrieval::query_planner");
      logged.push_back(e.fields.at("phrase") + " " + e.fields.at("narrow_plan") + " " + e.fields.at("focus") + " " +
                       e.fields.at("anchor"));
    }
    EXPECT_EQ(logged, c.logged) << c.name;
  }
}

}  // namespace
}  // namespace vantlecor::retrieval
