#include "inference/conversation_query.h"

#include <algorithm>
#include <vector>

#include "base/text.h"

namespace vantlecor::inference {

std::string conversation_query(std::span<const ChatMessage> conversation) {
  std::size_t last_user = conversation.size();
  for (std::size_t i = conversation.size(); i-- > 0;) {
    if (conversation[i].role == ChatRole::User) {
      last_user = i;
      break;
    }
  }
  if (last_user == conversation.size()) return {};
  const std::string_view question = base::trim_unicode(conversation[last_user].content);

  std::vector<std::string_view> lines;  // newest first until reversed
  std::size_t users_seen = 0;
  for (std::size_t i = last_user; i-- > 0 && users_seen < 2;) {
    if (conversation[i].role != ChatRole::User) continue;
    ++users_seen;
    const std::string_view turn = base::first_chars(base::trim_unicode(conversation[i].content), kEarlierTurnChars);
    if (!turn.empty()) lines.push_back(turn);
  }
  std::reverse(lines.begin(), lines.end());
  for (std::size_t i = last_user; i-- > 0;) {
    if (conversation[i].role != ChatRole::Assistant) continue;
    const std::string_view excerpt = base::first_chars(base::trim_unicode(conversation[i].content), kReplyExcerptChars);
    if (!excerpt.empty()) lines.push_back(excerpt);
    break;
  }
  if (lines.empty()) return std::string(question);
  std::string query;
  for (const auto line : lines) {
    query += line;
    query += '\n';
  }
  query += question;
  return query;
}

}  // namespace vantlecor::inference
