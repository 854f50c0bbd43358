#include "storage/commitments.h"

#include <algorithm>
#include <chrono>

#include "base/local_time.h"
#include "base/log.h"
#include "base/time.h"
#include "storage/commitment_evidence.h"
#include "storage/errors.h"
#include "storage/query_rows.h"

namespace vantlecor::storage {

namespace {

constexpr std::size_t kOpenCommitmentsMax = 100;

constexpr std::string_view kOpenCommitmentsSql =
    "SELECT server_commitment_id, description, due_date, committed_by, contact_display_name "
    "FROM channel_commitments "
    "WHERE is_complete = 0 AND dismissed_at IS NULL "
    "ORDER BY CASE WHEN due_date IS NULL THEN 1 ELSE 0 END, due_date ASC "
    "LIMIT ?1";

constexpr std::string_view kOpenCommitmentsDueBeforeSql =
    "SELECT server_commitment_id, description, due_date, committed_by, contact_display_name "
    "FROM channel_commitments "
    "WHERE is_complete = 0 AND dismissed_at IS NULL "
    "AND (due_date IS NULL OR due_date <= ?1) "
    "ORDER BY CASE WHEN due_date IS NULL THEN 1 ELSE 0 END, due_date ASC "
    "LIMIT ?2";

constexpr std::string_view kOverdueCommitmentSql =
    "SELECT server_commitment_id, description, due_date, source_item_id, contact_id, contact_display_name, created_at "
    "FROM channel_commitments "
    "WHERE is_complete = 0 AND dismissed_at IS NULL AND due_date IS NOT NULL AND due_date <= ?1 "
    "AND (snoozed_until IS NULL OR snoozed_until < strftime('%Y-%m-%dT%H:%M:%SZ','now')) "
    "ORDER BY due_date ASC "
    "LIMIT 1";

base::Result<OpenCommitmentRow> read_open_commitment_row(const Statement& stmt) {
  OpenCommitmentRow row;
  row.server_commitment_id = VTRY(text_column(stmt, 0));
  row.description = VTRY(text_column(stmt, 1));
  row.due_date = VTRY(optional_text_column(stmt, 2));
  row.committed_by = VTRY(optional_text_column(stmt, 3));
  row.contact_display_name = VTRY(optional_text_column(stmt, 4));
  return row;
}

base::Result<std::optional<OverdueCommitmentRead>> read_overdue_commitment(const Connection& conn,
                                                                           std::string_view cutoff) {
  auto stmt = VTRY(Statement::prepare(conn, kOverdueCommitmentSql));
  stmt.bind(1, cutoff);
  if (!VTRY(stmt.step())) return std::nullopt;
  auto read = VTRY(read_overdue_commitment_row(stmt));
  return read;
}

void warn_overdue_failure(const base::Error& error) {
  log::warn(kStorageTarget, "query_overdue_commitment failed; no overdue commitment reported",
            {log::text("error", error.chain())});
}

}  // namespace

base::Result<std::vector<OpenCommitmentRow>> query_open_commitments(Storage& storage,
                                                                    const std::optional<std::string>& due_before,
                                                                    std::size_t limit) {
  const auto clamped = static_cast<std::int64_t>(std::clamp<std::size_t>(limit, 1, kOpenCommitmentsMax));
  auto conn = VTRY(storage_read_conn(storage));
  auto stmt = Statement::prepare(*conn, due_before ? kOpenCommitmentsDueBeforeSql : kOpenCommitmentsSql);
  if (!stmt) return base::fail(base::Error::wrap("prepare query_open_commitments", std::move(stmt).error()));
  if (due_before) {
    stmt->bind(1, *due_before).bind(2, clamped);
  } else {
    stmt->bind(1, clamped);
  }
  std::vector<OpenCommitmentRow> rows;
  while (VTRY(stmt->step())) rows.push_back(VTRY(read_open_commitment_row(*stmt)));
  return rows;
}

std::int64_t days_overdue_on(std::string_view due_date, std::int64_t today_days_since_epoch) {
  // Only a bare date counts; a stamp with a time of day is due today.
  if (due_date.size() != 10) return 0;
  auto due = base::parse_date(due_date);
  if (!due) return 0;
  return today_days_since_epoch - due->time_since_epoch().count();
}

std::optional<OverdueCommitment> query_overdue_commitment(Storage& storage, std::string_view cutoff,
                                                          const base::Clock& clock) {
  auto conn = storage_read_conn(storage);
  if (!conn) {
    warn_overdue_failure(conn.error());
    return std::nullopt;
  }
  auto read = read_overdue_commitment(**conn, cutoff);
  if (!read) {
    warn_overdue_failure(read.error());
    return std::nullopt;
  }
  if (!*read) return std::nullopt;
  return complete_overdue_commitment(**conn, std::move(**read), local_today_days(clock));
}

base::Result<OverdueCommitmentRead> read_overdue_commitment_row(const Statement& stmt) {
  OverdueCommitmentRead read;
  read.row.server_commitment_id = VTRY(text_column(stmt, 0));
  read.row.description = VTRY(text_column(stmt, 1));
  read.row.due_date = VTRY(text_column(stmt, 2));
  read.row.source_item_id = VTRY(optional_text_column(stmt, 3));
  read.row.contact_id = VTRY(optional_text_column(stmt, 4));
  read.row.contact_display_name = VTRY(optional_text_column(stmt, 5));
  read.created_at = VTRY(text_column(stmt, 6));
  return read;
}

std::optional<std::int64_t> local_today_days(const base::Clock& clock) {
  const std::int64_t secs = std::chrono::floor<std::chrono::seconds>(clock.now().time_since_epoch()).count();
  auto local = base::local_date_time(secs);
  if (!local) return std::nullopt;
  const std::chrono::sys_days day{std::chrono::year{local->year} / std::chrono::month{local->month} /
                                  std::chrono::day{local->day}};
  return day.time_since_epoch().count();
}

OverdueCommitment complete_overdue_commitment(const Connection& conn, OverdueCommitmentRead read,
                                              std::optional<std::int64_t> today) {
  OverdueCommitment out = std::move(read.row);
  out.days_overdue = today ? days_overdue_on(out.due_date, *today) : 0;
  if (auto token = commitment_evidence_token(out.description))
    out.completion_evidence_date = commitment_evidence_search(conn, *token, read.created_at);
  return out;
}

base::Status prune_meeting_commitments(Storage& storage, std::string_view meeting_id,
                                       const std::vector<std::string>& keep_ids) {
  auto conn = storage.writer.lock();
  if (conn.poisoned()) return base::fail(lock_poisoned_error(std::move(conn)));
  if (keep_ids.empty()) {
    auto stmt = Statement::prepare(*conn, "DELETE FROM channel_commitments WHERE meeting_id = ?1");
    if (!stmt) return base::fail(base::Error::wrap("prune_meeting_commitments (clear)", std::move(stmt).error()));
    stmt->bind(1, meeting_id);
    if (auto done = stmt->step(); !done)
      return base::fail(base::Error::wrap("prune_meeting_commitments (clear)", std::move(done).error()));
    return {};
  }
  std::string sql = "DELETE FROM channel_commitments WHERE meeting_id = ?1 AND server_commitment_id NOT IN (";
  for (std::size_t i = 0; i < keep_ids.size(); ++i) {
    if (i > 0) sql += ',';
    sql += '?';
    sql += std::to_string(i + 2);
  }
  sql += ')';
  auto stmt = Statement::prepare(*conn, sql);
  if (!stmt) return base::fail(base::Error::wrap("prune_meeting_commitments", std::move(stmt).error()));
  stmt->bind(1, meeting_id);
  for (std::size_t i = 0; i < keep_ids.size(); ++i) stmt->bind(static_cast<int>(i + 2), keep_ids[i]);
  if (auto done = stmt->step(); !done)
    return base::fail(base::Error::wrap("prune_meeting_commitments", std::move(done).error()));
  return {};
}

}  // namespace vantlecor::storage
