// The agent's prompts filled in under a chosen time zone at a fixed instant, the classifier's user
// message byte for byte, and the pure pieces of the classifier and the router.
#include "agent/prompts.h"

#include <gtest/gtest.h>

#include "agent/classifier.h"
#include "base/time.h"
#include "inference/prompt_registry.h"
#include "support/scoped_time_zone.h"

namespace vantlecor::agent {
namespace {

base::SystemTime at(std::string_view rfc3339) { return *base::parse_rfc3339(rfc3339); }

TEST(PersonaPrompt, PlaceholdersInOrderWithTheBriefsLast) {
  const test::ScopedTimeZone zone("Etc/GMT-2");  // two hours ahead of UTC
  const auto now = at("2026-12-16T10:00:00Z");
  EXPECT_EQ(fill_persona_template("{today_local}|{user_timezone}", now, std::nullopt),
            "Wednesday, December 16, 2026 (local time, UTC+02:00)|+02:00");
  EXPECT_EQ(fill_persona_template("{orvane_name}/{user_name}/{other}/{briefs}.", now, std::nullopt),
            "Vantlecor/you/{other}/.");
  EXPECT_EQ(fill_persona_template("no briefs here", now, std::string("B")), "no briefs here");
  EXPECT_EQ(fill_persona_template("{briefs}+{briefs}", now, std::string("B")), "B+B");
  EXPECT_EQ(fill_persona_template("{briefs}", now, std::string("keep {user_name} and {today_local}")),
            "keep {user_name} and {today_local}");
  {
    const test::ScopedTimeZone utc("UTC");
    EXPECT_EQ(fill_persona_template("{user_timezone}", now, std::nullopt), "+00:00");
  }
  const test::ScopedTimeZone west("America/Sao_Paulo");
  EXPECT_EQ(fill_persona_template("{today_local}", at("2026-12-16T02:00:00Z"), std::nullopt),
            "Tuesday, December 15, 2026 (local time, UTC-03:00)");
}

TEST(PersonaPrompt, TheBuiltInTemplateOpensWithTheProductAndToday) {
  const test::ScopedTimeZone zone("Etc/GMT-2");
  inference::PromptRegistry prompts;  // no session: the built-in text
  base::ManualClock clock(at("2026-12-16T10:00:00Z"));
  const std::string prompt = agent_persona_prompt(prompts, "", std::nullopt, clock, nullptr);
  EXPECT_TRUE(prompt.starts_with("You are Vantlecor, you's personal AI orvane. You sit beside them")) << prompt;
  EXPECT_NE(prompt.find("\n\nToday is Wednesday, December 16, 2026 (local time, UTC+02:00) (+02:00). Anchor"),
            std::string::npos);
  EXPECT_NE(prompt.find("The user just asked you something.\n\n\n\n**Personal facts"), std::string::npos)
      << "no briefs leave the placeholder's line empty";
  EXPECT_NE(prompt.find("\n**What good looks like.**\n- \"Who am I?\" — Bad: "), std::string::npos);
  EXPECT_NE(prompt.find("\n- \"How are you different from typical chatbots?\" — Bad: a table comparing features. Good: "
                        "\"Hey "),
            std::string::npos);
  EXPECT_NE(prompt.find("\n- \"Why should I keep paying?\" — Bad: \"I can "), std::string::npos);
  EXPECT_TRUE(prompt.ends_with("The user invokes you when they need you. Reward that with substance.\n"));
  EXPECT_EQ(prompt.find('{'), std::string::npos) << "every placeholder of the template is filled";
}

TEST(BuiltInPrompts, TheirSizes) {
  EXPECT_EQ(classifier_prompt_default().size(), 9136u);
  EXPECT_TRUE(classifier_prompt_default().starts_with("You are a question classifier for a personal-AI assistant."));
  EXPECT_TRUE(classifier_prompt_default().ends_with("every search call MUST carry a `query` string.\n"));
  EXPECT_EQ(document_intent_prompt_default().size(), 2403u);
  EXPECT_TRUE(document_intent_prompt_default().ends_with("Answer now with one word: create or read.\n"));
}

constexpr std::string_view kHistoryHeading =
    "conversation_history (oldest first, last entry is the question being classified):\n";

TEST(ClassifierMessage, ExactBytesWithAnEmptyHistory) {
  const test::ScopedTimeZone zone("Etc/GMT-2");
  // 00:30 local is still the previous day in UTC.
  const std::string message =
      classifier_user_message(at("2026-12-15T22:30:05Z"), "- a(): A\n- b(x): B", {}, "What did Ana say?");
  EXPECT_EQ(message, "today: 2026-12-15\nnow_local: 2026-12-16T00:30:05+02:00\n\navailable_tools:\n- a(): A\n- b(x): "
                     "B\n\n" +
                         std::string(kHistoryHeading) + "\n\nquestion: What did Ana say?\n\nReturn JSON only.");
}

TEST(ClassifierMessage, TheLastSixTurnsOfAnyRoleEachCut) {
  const test::ScopedTimeZone zone("UTC");
  std::vector<inference::CloudMessage> history;
  for (int i = 1; i <= 10; ++i) history.push_back({i % 2 ? "user" : "assistant", "turn " + std::to_string(i)});
  history[6] = {"tool", std::string(300, 'x')};
  history[8] = {"system", "two\nlines"};
  const std::string message = classifier_user_message(at("2026-05-07T12:00:00Z"), "", history, "and then?");
  EXPECT_EQ(message, "today: 2026-05-07\nnow_local: 2026-05-07T12:00:00+00:00\n\navailable_tools:\n\n\n" +
                         std::string(kHistoryHeading) + "user: turn 5\nassistant: turn 6\ntool: " +
                         std::string(240, 'x') +
                         "…\nassistant: turn 8\nsystem: two\nlines\nassistant: turn "
                         "10\n\nquestion: and then?\n\nReturn JSON only.");
  EXPECT_EQ(classifier_history_lines(std::span(history).first(3)), "user: turn 1\nassistant: turn 2\nuser: turn 3");
}

TEST(ClassifierPieces, CharacterCuts) {
  EXPECT_EQ(truncate_chars_agent("abcdef", 3), "abc…");
  EXPECT_EQ(truncate_chars_agent("abc", 3), "abc");
  EXPECT_EQ(truncate_chars_agent("aébcd", 2), "a…") << "byte 2 falls inside é";
  EXPECT_EQ(truncate_chars_agent("éé", 2), "éé") << "two characters fit, however many bytes";
  EXPECT_EQ(truncate_chars_agent("", 0), "");
}

TEST(ClassifierPieces, RouterVerdicts) {
  const struct {
    std::string reply;
    bool create;
  } cases[] = {
      {"create", true},      {"  CREATE.\n", true},  {"Create", true},        {"read", false},
      {"READ", false},       {"", false},            {"   ", false},          {"create or read", false},
      {"read or create", true}, {"already create", true}, {"create a thread", false}, {"thread", false},
      {"creation", false},   {"I'd say: create!", true}, {"ÇREATE", false},
  };
  for (const auto& c : cases) EXPECT_EQ(document_intent_is_create(c.reply), c.create) << '"' << c.reply << '"';
}

TEST(ClassifierPieces, RouterTokenBudget) {
  const struct {
    std::optional<std::uint32_t> fetched;
    std::uint32_t used;
  } cases[] = {{500, 1000}, {4000, 4000}, {std::nullopt, 1000}, {1000, 1000}, {1001, 1001}, {0, 1000}};
  for (const auto& c : cases) EXPECT_EQ(document_intent_max_tokens(c.fetched), c.used);
}

TEST(ClassifierPieces, TheClassifierRequestWithoutTheCloud) {
  const test::ScopedTimeZone zone("UTC");
  inference::PromptRegistry prompts;
  const auto request = question_classifier_request(prompts, "", std::nullopt, at("2026-05-07T12:00:00Z"), "- a(): ", {},
                                                   "q");
  EXPECT_EQ(request.system, classifier_prompt_default());
  EXPECT_EQ(request.max_tokens, 1500u);
  EXPECT_FLOAT_EQ(request.temperature, 0.1f);
  EXPECT_EQ(request.model, std::nullopt);
  EXPECT_TRUE(request.user.ends_with("question: q\n\nReturn JSON only."));
}

TEST(ClassifierPieces, SynthesisNudge) {
  EXPECT_EQ(synthesis_nudge("Who is Ana?"),
            "I've already gathered context for you (the tool results above). Answer my original question now using "
            "what you've got: \"Who is Ana?\". Do NOT call more tools — synthesize from the results. If the results "
            "genuinely don't cover what I asked, say so directly in one sentence and pivot to the most relevant "
            "adjacent thing you DO have. Don't return empty.");
}

}  // namespace
}  // namespace vantlecor::agent
