#include "storage/contact_recall.h"

#include <algorithm>

#include "base/text.h"
#include "storage/connection.h"
#include "storage/database.h"
#include "storage/query_rows.h"

namespace vantlecor::storage {

namespace {

base::Result<std::optional<std::int64_t>> recall_name_lookup(const Connection& conn, std::string_view name) {
  auto stmt = VTRY(Statement::prepare(conn, "SELECT i.id" + std::string(kLiveIdentityNameMatch) + " LIMIT 1"));
  // The name's own "%" and "_" stay wildcards; the pattern is a bound value.
  stmt.bind(1, "%" + base::to_lower(name) + "%");
  if (!VTRY(stmt.step())) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{VTRY(int64_column(stmt, 0))};
}

base::Result<ChannelMessageRow> read_recent_message(const Statement& s) {
  ChannelMessageRow m = VTRY(read_channel_message_row(s));
  m.body_excerpt = std::string(base::first_chars(m.body_excerpt, kRecallExcerptChars));
  return m;
}

// Every row of a statement already bound, each read by `read_row`; any failure as it is.
template <class Row, class ReadRow>
base::Result<std::vector<Row>> recall_rows(Statement& stmt, ReadRow&& read_row) {
  std::vector<Row> rows;
  while (VTRY(stmt.step())) rows.push_back(VTRY(read_row(stmt)));
  return rows;
}

}  // namespace

base::Result<ContactRecall> gather_contact_recall(Storage& storage, std::optional<std::int64_t> identity_id,
                                                  const std::optional<std::string>& contact_name,
                                                  std::size_t message_limit, const base::Clock& clock) {
  auto conn = VTRY(storage_read_conn(storage));
  const auto limit = static_cast<std::int64_t>(std::clamp<std::size_t>(message_limit, 1, kMaxRecallMessages));

  ContactRecall recall;
  if (identity_id) {
    recall.contact = identity_brief_row(*conn, *identity_id, clock);
  } else if (const std::string_view name = contact_name ? base::trim_unicode(*contact_name) : std::string_view{};
             !name.empty()) {
    auto found = recall_name_lookup(*conn, name);
    if (!found) return base::fail(base::Error::wrap("recall_about_contact: name lookup", std::move(found).error()));
    if (*found) recall.contact = identity_brief_row(*conn, **found, clock);
  }
  if (!recall.contact) return recall;
  const std::int64_t id = *recall.contact->identity_id;

  auto notes = VTRY(Statement::prepare(*conn, "SELECT " + std::string(kActiveNoteColumns) +
                                                  " FROM assistant_notes WHERE status = 'Active' AND identity_id = ?1 "
                                                  "ORDER BY last_reinforced_at DESC LIMIT ?2"));
  notes.bind(1, id).bind(2, static_cast<std::int64_t>(kRecallNoteLimit));
  recall.notes = VTRY(recall_rows<ActiveNote>(notes, read_active_note));

  const std::string messages_sql =
      std::string(kChannelMessageSelect) + "WHERE cm.sender_identity_id = ?1 ORDER BY cm.received_at DESC LIMIT ?2";
  auto messages = VTRY(Statement::prepare(*conn, messages_sql));
  messages.bind(1, id).bind(2, limit);
  recall.recent_messages = VTRY(recall_rows<ChannelMessageRow>(messages, read_recent_message));
  return recall;
}

}  // namespace vantlecor::storage
