#include "storage/conversations.h"

#include "storage/query_rows.h"

namespace vantlecor::storage {

namespace {

constexpr std::string_view kListConversations =
    "SELECT id, title, created_at, updated_at FROM conversations\n"
    "                 ORDER BY updated_at DESC LIMIT ?1";

constexpr QueryTexts kListTexts{.prepare = "failed to prepare list_conversations",
                                .collect = "failed to collect conversations",
                                .query = {},
                                .bind = "failed to list conversations"};

}  // namespace

base::Result<std::vector<ConversationSummary>> list_conversations(Storage& storage, std::uint32_t limit) {
  return read_all<ConversationSummary>(
      storage, kListConversations, kListTexts,
      [&](Statement& stmt) { stmt.bind(1, static_cast<std::int64_t>(limit)); },
      [](const Statement& row) -> base::Result<ConversationSummary> {
        auto [id, title, created, updated] = VTRY(text_columns<4>(row));
        return ConversationSummary{std::move(id), std::move(title), std::move(created), std::move(updated)};
      });
}

}  // namespace vantlecor::storage
