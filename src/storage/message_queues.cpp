#include "storage/message_queues.h"

#include "base/text.h"
#include "storage/errors.h"
#include "storage/query_rows.h"
#include "storage/sender_address.h"

namespace vantlecor::storage {

namespace {

constexpr std::int64_t kBulkBackfillPage = 500;

// One message of a backfill page, read before the writer is taken.
struct UnflaggedMessage {
  std::string server_id;
  std::string sender;
  std::string body;
};

base::Result<PendingClassificationMessage> read_pending_row(const Statement& stmt) {
  PendingClassificationMessage m;
  m.content_item_id = VTRY(text_column(stmt, 0));
  m.server_id = VTRY(text_column(stmt, 1));
  m.channel_type = VTRY(text_column(stmt, 2));
  m.sender = VTRY(text_column(stmt, 3));
  m.sender_address = VTRY(optional_text_column(stmt, 4));
  m.title = VTRY(text_column(stmt, 5));
  m.text = VTRY(text_column(stmt, 6));
  m.received_at = VTRY(text_column(stmt, 7));
  m.thread_id = VTRY(optional_text_column(stmt, 8));
  m.direction = VTRY(text_column(stmt, 9));
  m.recipients_json = VTRY(optional_text_column(stmt, 10));
  return m;
}

base::Result<std::vector<UnflaggedMessage>> read_unflagged_page(Storage& storage) {
  auto conn = VTRY(storage_read_conn(storage));
  auto stmt = VTRY(Statement::prepare(*conn,
                                      "SELECT cmi.server_id, cmi.sender_raw, COALESCE(ci.text_content, '') "
                                      "FROM channel_messages_index cmi "
                                      "JOIN content_items ci ON ci.id = cmi.content_item_id "
                                      "WHERE cmi.is_bulk IS NULL "
                                      "ORDER BY cmi.rowid "
                                      "LIMIT ?1"));
  stmt.bind(1, kBulkBackfillPage);
  std::vector<UnflaggedMessage> page;
  while (VTRY(stmt.step())) {
    auto c = VTRY(text_columns<3>(stmt));
    page.push_back({std::move(c[0]), std::move(c[1]), std::move(c[2])});
  }
  return page;
}

base::Status set_message_bulk(Storage& storage, const std::string& server_id, bool bulk) {
  auto writer = storage.writer.lock();
  if (writer.poisoned()) return base::fail(lock_poisoned_error(std::move(writer)));
  auto updated = [&]() -> base::Status {
    auto stmt = VTRY(Statement::prepare(*writer,
                                        "UPDATE channel_messages_index "
                                        "SET is_bulk = ?2 "
                                        "WHERE server_id = ?1 AND is_bulk IS NULL"));
    stmt.bind(1, server_id).bind(2, static_cast<std::int64_t>(bulk ? 1 : 0));
    VTRY(stmt.step());
    return {};
  }();
  if (!updated) return base::fail(base::Error::wrap("set_message_bulk", std::move(updated).error()));
  return {};
}

base::Result<CapturedMessageRow> read_captured_row(const Statement& stmt) {
  CapturedMessageRow row;
  row.thread_key = VTRY(text_column(stmt, 0));
  row.app_name = VTRY(optional_text_column(stmt, 1));
  row.sender = VTRY(text_column(stmt, 2));
  row.from_user = VTRY(int64_column(stmt, 3)) != 0;
  row.content_time = VTRY(text_column(stmt, 4));
  row.text = VTRY(text_column(stmt, 5));
  return row;
}

}  // namespace

base::Result<std::vector<PendingClassificationMessage>> list_messages_pending_classification(Storage& storage,
                                                                                             std::uint32_t limit) {
  const QueryTexts texts{.prepare = "prepare list_messages_pending_classification",
                         .collect = "read pending-classification row",
                         .query = "query list_messages_pending_classification"};
  return read_all<PendingClassificationMessage>(
      storage,
      "SELECT cmi.content_item_id, cmi.server_id, cmi.channel_type, "
      "cmi.sender_raw, cmi.sender_email_lower, "
      "coalesce(ci.title, ''), coalesce(ci.text_content, ''), "
      "cmi.received_at, cmi.thread_id, cmi.direction, "
      "cmi.recipients_json "
      "FROM channel_messages_index cmi "
      "JOIN content_items ci ON ci.id = cmi.content_item_id "
      "WHERE cmi.classification_status = 'pending' "
      "ORDER BY cmi.received_at DESC "
      "LIMIT ?1",
      texts, [&](Statement& stmt) { stmt.bind(1, static_cast<std::int64_t>(limit)); }, read_pending_row);
}

base::Result<std::uint64_t> backfill_bulk_classification(Storage& storage) {
  const std::vector<UnflaggedMessage> page = VTRY(read_unflagged_page(storage));
  std::uint64_t done = 0;
  for (const UnflaggedMessage& m : page) {
    VTRY(set_message_bulk(storage, m.server_id, is_bulk_message(extract_sender_email(m.sender), m.body)));
    ++done;
  }
  return done;
}

base::Result<std::vector<OutboundSample>> query_recent_outbound_samples(Storage& storage, const std::string& since,
                                                                        std::uint32_t min_chars, std::uint32_t limit,
                                                                        const std::optional<std::string>& recipient) {
  auto writer = storage.writer.lock();
  if (writer.poisoned()) return base::fail(lock_poisoned_error(std::move(writer)));
  std::string sql =
      "SELECT ci.title, ci.text_content, cmi.received_at "
      "FROM channel_messages_index cmi "
      "JOIN content_items ci ON ci.id = cmi.content_item_id "
      "WHERE cmi.direction = 'outbound' "
      "AND cmi.received_at >= ?1 "
      "AND length(ci.text_content) >= ?2";
  if (recipient) sql += " AND cmi.recipients_json IS NOT NULL AND lower(cmi.recipients_json) LIKE '%' || ?4 || '%' ESCAPE '\\'";
  sql += " ORDER BY cmi.received_at DESC LIMIT ?3";

  const QueryTexts texts{.prepare = "prepare query_recent_outbound_samples",
                         .collect = "decode query_recent_outbound_samples row",
                         .query = "query query_recent_outbound_samples"};
  auto stmt = VTRY(prepare_query(*writer, sql, texts));
  stmt.bind(1, since).bind(2, static_cast<std::int64_t>(min_chars)).bind(3, static_cast<std::int64_t>(limit));
  if (recipient) stmt.bind(4, escape_like(base::to_lower(*recipient)));
  return collect_all<OutboundSample>(stmt, texts, [](const Statement& s) -> base::Result<OutboundSample> {
    OutboundSample sample;
    sample.title = VTRY(optional_text_column(s, 0));
    sample.text = VTRY(text_column(s, 1));
    sample.received_at = VTRY(text_column(s, 2));
    return sample;
  });
}

base::Result<std::vector<CapturedMessageRow>> query_captured_messages(Storage& storage,
                                                                      const CapturedMessageFilter& filter,
                                                                      std::uint32_t limit) {
  auto conn = VTRY(storage_read_conn(storage));
  auto stmt = VTRY(Statement::prepare(*conn,
                                      "SELECT thread_key, app_name, sender, is_from_user, content_time, text "
                                      "FROM captured_messages "
                                      "WHERE (?1 IS NULL OR is_from_user = ?1) "
                                      "AND (?2 IS NULL OR lower(sender) LIKE ?2 ESCAPE '\\') "
                                      "AND (?3 IS NULL OR lower(thread_key) LIKE ?3 ESCAPE '\\') "
                                      "AND (?4 IS NULL OR content_time >= ?4) "
                                      "AND (?5 IS NULL OR content_time <= ?5) "
                                      "ORDER BY content_time DESC "
                                      "LIMIT ?6"));
  if (filter.from_user) {
    stmt.bind(1, static_cast<std::int64_t>(*filter.from_user ? 1 : 0));
  } else {
    stmt.bind_null(1);
  }
  bind_optional_text(stmt, 2, filter.sender_pattern);
  bind_optional_text(stmt, 3, filter.thread_pattern);
  bind_optional_text(stmt, 4, filter.since);
  bind_optional_text(stmt, 5, filter.until);
  stmt.bind(6, static_cast<std::int64_t>(limit));
  std::vector<CapturedMessageRow> rows;
  while (VTRY(stmt.step())) rows.push_back(VTRY(read_captured_row(stmt)));
  return rows;
}

}  // namespace vantlecor::storage
