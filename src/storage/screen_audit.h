// The screen audit log as the privacy settings page it: newest first, filtered by time, and
// single rows removed. Both run on the writer connection, holding the writer lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace vantlecor::storage {

struct Storage;

// One row of screen_audit_log, its JSON columns as stored.
struct ScreenAuditRow {
  std::int64_t id = 0;
  std::string timestamp;
  std::string app_name;
  std::string window_title;
  std::string category;
  std::string snippet;
  std::string detectors_evaluated_json;
  std::string detectors_fired_json;
  std::optional<std::string> action_taken_json;
  std::string created_at;
};

// Rows with a timestamp at or after `since` (stored-text comparison; none: every row), by id
// descending, `limit` of them after skipping `offset`. Errors carry "failed to prepare
// list_audit_log_since", "failed to query screen_audit_log with since filter" or "failed to
// materialize screen_audit_log rows (with since)".
base::Result<std::vector<ScreenAuditRow>> list_audit_log_since(Storage& storage,
                                                               const std::optional<std::string>& since,
                                                               std::int64_t limit, std::int64_t offset);

// Inserts `row` as a new row: its id is assigned by the database and action_taken_json is
// always NULL from this writer, whatever `row` holds. The new id. Error context "failed to
// insert screen_audit_log row", or the poisoned-lock error.
base::Result<std::int64_t> insert_screen_audit_row(Storage& storage, const ScreenAuditRow& row);

// Deletes the row of `id`; an id that matches nothing succeeds. Error context "failed to
// delete screen_audit_log row".
base::Status delete_audit_log_row(Storage& storage, std::int64_t id);

}  // namespace vantlecor::storage
