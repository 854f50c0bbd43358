// Commitments that have come due, for the Home view: open, not dismissed, not snoozed past
// the database's clock, and not from a sender the user muted.
#include <utility>

#include "storage/query_rows.h"
#include "storage/tell_queries.h"

namespace vantlecor::storage {

namespace {

constexpr std::int64_t kDueCommitmentsLimit = 5;

// The unary plus keeps the planner on the due-date index, walked in the order of the result
// and left after the fifth row, instead of the open-commitment index and a sort of them all.
constexpr std::string_view kDueCommitmentsSql =
    "SELECT cc.server_commitment_id, cc.description, cc.due_date, "
    "cc.source_item_id, cc.contact_id, cc.contact_display_name, cc.created_at "
    "FROM channel_commitments cc "
    "WHERE +cc.is_complete = 0 "
    "AND cc.dismissed_at IS NULL "
    "AND cc.due_date IS NOT NULL "
    "AND cc.due_date <= ?1 "
    "AND (cc.snoozed_until IS NULL "
    "OR cc.snoozed_until < strftime('%Y-%m-%dT%H:%M:%SZ','now')) "
    "AND NOT EXISTS ("
    "SELECT 1 FROM channel_messages_index mi "
    "WHERE mi.content_item_id = cc.source_item_id "
    "AND mi.sender_email_lower IN "
    "(SELECT sender_email_lower FROM muted_senders)) "
    "ORDER BY cc.due_date ASC "
    "LIMIT ?2";

constexpr QueryTexts kDueCommitmentsTexts{.prepare = "failed to prepare query_due_commitment_tells",
                                          .collect = "failed to collect due commitment tells",
                                          .bind = "query_due_commitment_tells failed"};

}  // namespace

base::Result<std::vector<OverdueCommitment>> query_due_commitment_tells(Storage& storage, std::string_view cutoff,
                                                                        const base::Clock& clock) {
  auto conn = VTRY(storage_read_conn(storage));
  auto rows = VTRY(read_all_on<OverdueCommitmentRead>(
      *conn, kDueCommitmentsSql, kDueCommitmentsTexts,
      [&](Statement& stmt) { stmt.bind(1, cutoff).bind(2, kDueCommitmentsLimit); }, read_overdue_commitment_row));
  const std::optional<std::int64_t> today = local_today_days(clock);
  std::vector<OverdueCommitment> due;
  due.reserve(rows.size());
  for (OverdueCommitmentRead& read : rows) due.push_back(complete_overdue_commitment(*conn, std::move(read), today));
  return due;
}

}  // namespace vantlecor::storage
