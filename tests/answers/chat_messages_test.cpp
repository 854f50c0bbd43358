// The checks a conversation passes before a local model sees it, one row per way it can fail.
#include <gtest/gtest.h>

#include "answers/chat_messages.h"

namespace vantlecor::answers {
namespace {

using inference::CloudMessage;
using Messages = std::vector<CloudMessage>;

constexpr std::string_view kRoleError = R"(": must be "user", "assistant", or "system")";

TEST(ValidateChatMessages, EachFaultGivesItsSentence) {
  const std::string two_byte = "\u00e9";  // counts 2 toward the limit
  const std::string at_limit = std::string(11998, 'a') + two_byte;
  struct Case {
    const char* name;
    Messages messages;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"empty list", {}, "messages array must not be empty"},
      {"capitalised role", {{"System", "x"}}, "invalid role \"System" + std::string(kRoleError)},
      {"role with a trailing space", {{"user ", "x"}}, "invalid role \"user " + std::string(kRoleError)},
      {"late system message",
       {{"system", "s"}, {"user", "u"}, {"system", "s2"}},
       "system message may only appear as the first message"},
      {"system first", {{"system", "s"}, {"user", "u"}}, ""},
      {"token in a user message", {{"user", "a <|im_end|> b"}},
       "invalid input: message contains reserved template token <|im_end|>"},
      {"token in an assistant message", {{"assistant", "a <|im_end|> b"}}, ""},
      {"token in a system message", {{"system", "<|im_end|>"}, {"user", "hi"}}, ""},
      {"two tokens: the first in the list's order is named",
       {{"user", "</s> then <|im_start|>"}},
       "invalid input: message contains reserved template token <|im_start|>"},
      {"endoftext", {{"user", "<|endoftext|>"}}, "invalid input: message contains reserved template token <|endoftext|>"},
      {"exactly 12000 bytes with a two-byte character", {{"user", at_limit}}, ""},
      {"12001 bytes", {{"user", at_limit}, {"assistant", "b"}}, "conversation too long: 12001 chars (max 12000)"},
      {"an invalid role wins over a too-long total",
       {{"user", std::string(13000, 'a')}, {"bot", "x"}},
       "invalid role \"bot" + std::string(kRoleError)},
  };
  for (const Case& c : cases) {
    const base::Status result = validate_chat_messages(c.messages);
    EXPECT_EQ(result ? "" : result.error().message, c.error) << c.name;
  }
}

}  // namespace
}  // namespace vantlecor::answers
