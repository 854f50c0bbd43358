#include "storage/attention.h"

#include <algorithm>

#include "base/text.h"
#include "storage/query_rows.h"

namespace vantlecor::storage {

namespace {

constexpr std::size_t kAttentionListMax = 100;
constexpr std::size_t kAwaitingBodyChars = 600;
constexpr std::int64_t kWindowAttentionRows = 8;

std::int64_t clamped_attention_limit(std::size_t limit) {
  return static_cast<std::int64_t>(std::clamp<std::size_t>(limit, 1, kAttentionListMax));
}

base::Result<AttentionMessage> read_attention_row(const Statement& stmt) {
  auto texts = VTRY(text_columns<5>(stmt));
  const std::int64_t reply = VTRY(int64_column(stmt, 5));
  const std::int64_t waiting = VTRY(int64_column(stmt, 6));
  const std::int64_t level = VTRY(int64_column(stmt, 7));
  return AttentionMessage{std::move(texts[0]), std::move(texts[1]), std::move(texts[2]), std::move(texts[3]),
                          std::move(texts[4]), reply != 0,          waiting != 0,        level};
}

base::Result<ThreadSummaryRow> read_thread_summary(const Statement& stmt) {
  ThreadSummaryRow row;
  row.server_thread_id = VTRY(text_column(stmt, 0));
  row.channel_type = VTRY(text_column(stmt, 1));
  row.subject = VTRY(optional_text_column(stmt, 2));
  row.last_message_at = VTRY(optional_text_column(stmt, 3));
  row.participant_emails_json = VTRY(optional_text_column(stmt, 4));
  return row;
}

}  // namespace

base::Result<std::vector<ChannelMessageRow>> list_messages_awaiting_reply(Storage& storage, std::size_t limit) {
  auto conn = VTRY(storage_read_conn(storage));
  auto stmt = Statement::prepare(*conn, std::string(kChannelMessageSelect) +
                                            "WHERE cm.reply_needed = 1 OR cm.waiting_on_user = 1 "
                                            "ORDER BY cm.received_at DESC "
                                            "LIMIT ?1");
  if (!stmt) return base::fail(base::Error::wrap("prepare list_messages_awaiting_reply", std::move(stmt).error()));
  stmt->bind(1, clamped_attention_limit(limit));
  std::vector<ChannelMessageRow> rows;
  while (VTRY(stmt->step())) {
    ChannelMessageRow row = VTRY(read_channel_message_row(*stmt));
    row.body_excerpt = std::string(base::first_chars(row.body_excerpt, kAwaitingBodyChars));
    rows.push_back(std::move(row));
  }
  return rows;
}

base::Result<std::vector<AttentionMessage>> list_attention_channel_messages_in_window(Storage& storage,
                                                                                      std::string_view start,
                                                                                      std::string_view end) {
  const QueryTexts texts{.prepare = "prepare list_attention_channel_messages_in_window",
                         .collect = "read attention-message row",
                         .query = "query list_attention_channel_messages_in_window"};
  return read_all<AttentionMessage>(
      storage,
      "SELECT ci.id, coalesce(ci.title, ''), ci.timestamp, coalesce(ci.text_content, ''), cmi.channel_type, "
      "cmi.reply_needed, cmi.waiting_on_user, cmi.interruption_level "
      "FROM channel_messages_index cmi "
      "JOIN content_items ci ON ci.id = cmi.content_item_id "
      "WHERE (cmi.reply_needed = 1 OR cmi.waiting_on_user = 1) "
      "AND cmi.received_at >= ?1 AND cmi.received_at <= ?2 "
      "ORDER BY cmi.received_at DESC "
      "LIMIT ?3",
      texts, [&](Statement& stmt) { stmt.bind(1, start).bind(2, end).bind(3, kWindowAttentionRows); },
      read_attention_row);
}

base::Result<std::vector<ThreadSummaryRow>> list_unresolved_threads(Storage& storage, std::size_t limit) {
  auto conn = VTRY(storage_read_conn(storage));
  auto stmt = Statement::prepare(*conn,
                                 "SELECT server_thread_id, channel_type, subject, "
                                 "last_message_at, participant_emails_json "
                                 "FROM channel_threads "
                                 "WHERE waiting_on_user = 1 AND resolved = 0 "
                                 "ORDER BY last_message_at DESC NULLS LAST "
                                 "LIMIT ?1");
  if (!stmt) return base::fail(base::Error::wrap("prepare list_unresolved_threads", std::move(stmt).error()));
  stmt->bind(1, clamped_attention_limit(limit));
  std::vector<ThreadSummaryRow> rows;
  while (VTRY(stmt->step())) rows.push_back(VTRY(read_thread_summary(*stmt)));
  return rows;
}

}  // namespace vantlecor::storage
