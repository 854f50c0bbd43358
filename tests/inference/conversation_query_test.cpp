#include "inference/conversation_query.h"

#include <gtest/gtest.h>

namespace vantlecor::inference {
namespace {

ChatMessage cq_user(std::string text) { return {ChatRole::User, std::move(text)}; }
ChatMessage cq_assistant(std::string text) { return {ChatRole::Assistant, std::move(text)}; }
ChatMessage cq_system(std::string text) { return {ChatRole::System, std::move(text)}; }

TEST(ConversationQuery, CarriesTheFollowUpContext) {
  const std::string reply(500, 'r');
  const std::string long_turn = std::string(399, 'u') + "\u00e9\u00e9";  // 401 characters
  struct Case {
    const char* name;
    std::vector<ChatMessage> conversation;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"empty", {}, ""},
      {"only the assistant", {cq_assistant("hello")}, ""},
      {"one user turn, trimmed", {cq_system("s"), cq_user("  what did I buy?  ")}, "what did I buy?"},
      {"a follow-up after a long reply",
       {cq_user("who sold the truck"), cq_assistant(reply), cq_user("for how much?")},
       "who sold the truck\n" + std::string(300, 'r') + "\nfor how much?"},
      {"three earlier turns: the two latest, older first",
       {cq_user("one"), cq_user("two"), cq_assistant("a"), cq_user("three"), cq_user("now")},
       "two\nthree\na\nnow"},
      {"earlier turns cut by characters", {cq_user(long_turn), cq_user("now")}, std::string(399, 'u') + "\u00e9\nnow"},
      {"an empty earlier turn still counts",
       {cq_user("old"), cq_user("  "), cq_user("new"), cq_user("now")},
       "new\nnow"},
      {"only the latest assistant reply",
       {cq_assistant("first"), cq_user("q"), cq_assistant("  "), cq_user("now")},
       "q\nnow"},
      {"turns after the question are ignored", {cq_user("now"), cq_assistant("later")}, "now"},
  };
  for (const auto& c : cases) EXPECT_EQ(conversation_query(c.conversation), c.expected) << c.name;
}

}  // namespace
}  // namespace vantlecor::inference
