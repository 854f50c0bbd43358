// Reading and pruning the user's commitments: the open ones (dated first), the single most
// overdue one with a hint that it may already be done, and a meeting's commitments that its
// latest action items no longer list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "storage/database.h"

namespace vantlecor::storage {

struct OpenCommitmentRow {
  std::string server_commitment_id;
  std::string description;
  std::optional<std::string> due_date;
  std::optional<std::string> committed_by;
  std::optional<std::string> contact_display_name;
};

struct OverdueCommitment {
  std::string server_commitment_id;
  std::string description;
  std::string due_date;  // as stored
  std::optional<std::string> source_item_id;
  std::optional<std::string> contact_id;
  std::optional<std::string> contact_display_name;
  std::optional<std::string> completion_evidence_date;  // "YYYY-MM-DD" of a later payment confirmation
  std::int64_t days_overdue = 0;
};

// Open, undismissed commitments, dated ones first by due date text, then undated ones; with
// `due_before`, only those due at or before it (undated ones always pass). Snoozes are not
// applied. `limit` is clamped to 1..100. One pooled read connection for the whole call.
base::Result<std::vector<OpenCommitmentRow>> query_open_commitments(Storage& storage,
                                                                    const std::optional<std::string>& due_before,
                                                                    std::size_t limit);

// Whole days from a due date to `today`, both as local calendar dates. A due date that is
// not exactly a "YYYY-MM-DD" date counts as due today (0).
std::int64_t days_overdue_on(std::string_view due_date, std::int64_t today_days_since_epoch);

// The open, undismissed commitment with the smallest due date text at or before `cutoff`
// whose snooze (if any) has passed by the database's clock, with its days overdue counted
// to today's local date (`clock`, local time zone) and the date of any completion evidence.
// A database failure reads as none (logged at warn level). Evidence search runs on the same
// read connection.
std::optional<OverdueCommitment> query_overdue_commitment(Storage& storage, std::string_view cutoff,
                                                          const base::Clock& clock);

// A commitment row read with the columns server_commitment_id, description, due_date,
// source_item_id, contact_id, contact_display_name and created_at, in that order; the
// created_at is read only for the evidence search.
struct OverdueCommitmentRead {
  OverdueCommitment row;
  std::string created_at;
};
base::Result<OverdueCommitmentRead> read_overdue_commitment_row(const Statement& stmt);

// Today's date in the local time zone of `clock`'s instant, as days since 1970-01-01; none
// when the zone or the instant cannot be read.
std::optional<std::int64_t> local_today_days(const base::Clock& clock);

// The row with its days overdue counted to `today` (0 when today is unknown) and the date of
// any completion evidence, searched on `conn` when the description holds a reference token.
OverdueCommitment complete_overdue_commitment(const Connection& conn, OverdueCommitmentRead read,
                                              std::optional<std::int64_t> today);

// Deletes the commitments of `meeting_id` except those whose ids are in `keep_ids` (all of
// them when the list is empty). One statement under the writer lock; other meetings' rows
// are never touched.
base::Status prune_meeting_commitments(Storage& storage, std::string_view meeting_id,
                                       const std::vector<std::string>& keep_ids);

}  // namespace vantlecor::storage
