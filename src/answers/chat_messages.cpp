#include "answers/chat_messages.h"

#include <string>

namespace vantlecor::answers {

namespace {

// Tested in this order; only in what the user typed.
constexpr std::string_view kReservedTokens[] = {"<|im_start|>", "<|im_end|>", "</s>", "<|endoftext|>"};

}  // namespace

base::Status validate_chat_messages(const std::vector<inference::CloudMessage>& messages) {
  if (messages.empty()) return base::fail("messages array must not be empty");
  std::size_t total = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const inference::CloudMessage& m = messages[i];
    if (m.role == "user") {
      for (const std::string_view token : kReservedTokens) {
        if (m.content.find(token) != std::string::npos)
          return base::fail("invalid input: message contains reserved template token " + std::string(token));
      }
    } else if (m.role == "system") {
      if (i != 0) return base::fail("system message may only appear as the first message");
    } else if (m.role != "assistant") {
      return base::fail("invalid role \"" + m.role + "\": must be \"user\", \"assistant\", or \"system\"");
    }
    total += m.content.size();
  }
  if (total > kMaxConversationBytes) {
    return base::fail("conversation too long: " + std::to_string(total) + " chars (max " +
                      std::to_string(kMaxConversationBytes) + ")");
  }
  return {};
}

}  // namespace vantlecor::answers
