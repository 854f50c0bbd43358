#include "storage/connector_accounts.h"

#include <fmt/format.h>

#include <limits>

#include "storage/query_rows.h"

namespace vantlecor::storage {

namespace {

// An integer column that must fit `Int`; a value outside its range fails like a wrong type.
template <class Int>
base::Result<Int> account_int_column(const Statement& stmt, int col) {
  const std::int64_t value = VTRY(int64_column(stmt, col));
  if (value < 0 || value > static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
    return base::fail(fmt::format("integer out of range at index {}", col));
  return static_cast<Int>(value);
}

template <class Int>
base::Result<std::optional<Int>> optional_account_int_column(const Statement& stmt, int col) {
  if (stmt.column_is_null(col)) return std::optional<Int>{};
  return account_int_column<Int>(stmt, col);
}

base::Result<LocalCalendarSubscription> read_subscription_row(const Statement& stmt) {
  LocalCalendarSubscription row;
  row.id = VTRY(int64_column(stmt, 0));
  row.label = VTRY(text_column(stmt, 1));
  row.ics_url = VTRY(text_column(stmt, 2));
  row.last_synced_at = VTRY(optional_text_column(stmt, 3));
  return row;
}

base::Result<LocalImapAccount> read_imap_account_row(const Statement& stmt) {
  LocalImapAccount row;
  row.id = VTRY(int64_column(stmt, 0));
  row.label = VTRY(text_column(stmt, 1));
  row.host = VTRY(text_column(stmt, 2));
  row.port = VTRY(account_int_column<std::uint16_t>(stmt, 3));
  row.username = VTRY(text_column(stmt, 4));
  row.password = VTRY(text_column(stmt, 5));
  row.last_uid = VTRY(optional_account_int_column<std::uint32_t>(stmt, 6));
  row.needs_reconnect = VTRY(int64_column(stmt, 7)) != 0;
  row.sent_last_uid = VTRY(optional_account_int_column<std::uint32_t>(stmt, 8));
  return row;
}

// Every row of a statement without parameters; only preparing gets a context text.
template <class Row, class ReadRow>
base::Result<std::vector<Row>> list_account_rows(Storage& storage, std::string_view sql, std::string_view context,
                                                 ReadRow read_row) {
  auto conn = VTRY(storage_read_conn(storage));
  auto stmt = Statement::prepare(*conn, sql);
  if (!stmt) return base::fail(base::Error::wrap(std::string(context), std::move(stmt).error()));
  std::vector<Row> rows;
  while (VTRY(stmt->step())) rows.push_back(VTRY(read_row(*stmt)));
  return rows;
}

}  // namespace

base::Result<std::vector<LocalCalendarSubscription>> list_local_calendar_subscriptions(Storage& storage) {
  return list_account_rows<LocalCalendarSubscription>(
      storage, "SELECT id, label, ics_url, last_synced_at FROM local_calendar_subscriptions ORDER BY id",
      "prepare list_local_calendar_subscriptions", read_subscription_row);
}

base::Result<std::vector<LocalImapAccount>> list_local_imap_accounts(Storage& storage) {
  return list_account_rows<LocalImapAccount>(
      storage,
      "SELECT id, label, host, port, username, password, last_uid, needs_reconnect, sent_last_uid "
      "FROM local_imap_accounts ORDER BY id",
      "prepare list_local_imap_accounts", read_imap_account_row);
}

}  // namespace vantlecor::storage
