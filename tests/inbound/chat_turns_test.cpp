#include "inbound/chat_turns.h"

#include <gtest/gtest.h>

namespace vantlecor::inbound {
namespace {

TEST(ChatThreadKey, NamesTheConversationAndItsPartner) {
  struct Case {
    const char* app;
    const char* title;
    const char* key;
    std::optional<std::string> partner;
  };
  const Case cases[] = {
      {"Some App", "Chat | Some Person | Some App", "some app|some person", "Some Person"},
      {" Teams.EXE ", "Chat|Ana Díaz", "teams.exe|ana díaz", "Ana Díaz"},
      {"Slack", "  General Channel  ", "slack|general channel", std::nullopt},
      {"Slack", "Chat |   | Slack", "slack|chat |   | slack", std::nullopt},
      {"Slack", "Chat | Ann + Bo + Cy | Slack", "slack|ann + bo + cy", std::nullopt},
      {"Slack", "chat | Ann | Slack", "slack|ann", std::nullopt},
      {"Slack", "Team | Ann | Slack", "slack|ann", std::nullopt},
      {"Slack", "Chat", "slack|chat", std::nullopt},
      {"", "", "|", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chat_thread_key(c.app, c.title), c.key) << c.title;
    EXPECT_EQ(chat_partner_from_title(c.title), c.partner) << c.title;
  }
}

TEST(ChatTurnRun, WithoutAVaultEndsQuietly) {
  ChatTurnSteps steps;
  run_chat_turn_extraction("Ann\nhello", "Slack", "Chat | Ann | Slack", base::SystemTime{}, "cap-1", steps);
  steps.storage = [] { return std::shared_ptr<storage::Storage>(); };
  run_chat_turn_extraction("Ann\nhello", "Slack", "Chat | Ann | Slack", base::SystemTime{}, "cap-1", steps);
}

}  // namespace
}  // namespace vantlecor::inbound
