#include "storage/tell_dispositions.h"

#include <chrono>
#include <limits>
#include <optional>

#include "base/time.h"
#include "storage/errors.h"
#include "storage/query_rows.h"
#include "storage/write_steps.h"

namespace vantlecor::storage {

namespace {

constexpr std::chrono::seconds kTellSnooze{86'400};

constexpr std::string_view kActiveDispositionsSql =
    "SELECT detector_id, instance_key FROM tell_dispositions "
    "WHERE dismissed_at IS NOT NULL "
    "OR (snoozed_until IS NOT NULL AND snoozed_until > ?1)";

constexpr std::string_view kMutedSubjectsSql = "SELECT keyword FROM muted_subjects ORDER BY muted_at DESC";

constexpr std::string_view kDismissTellSql =
    "INSERT INTO tell_dispositions "
    "(detector_id, instance_key, dismissed_at, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?4) "
    "ON CONFLICT(detector_id, instance_key) DO UPDATE SET "
    "dismissed_at = excluded.dismissed_at, "
    "updated_at   = excluded.updated_at";

constexpr std::string_view kSnoozeTellSql =
    "INSERT INTO tell_dispositions "
    "(detector_id, instance_key, snoozed_until, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?4) "
    "ON CONFLICT(detector_id, instance_key) DO UPDATE SET "
    "snoozed_until = excluded.snoozed_until, "
    "updated_at    = excluded.updated_at";

constexpr std::string_view kDismissCommitmentSql =
    "UPDATE channel_commitments SET dismissed_at = ?1 WHERE server_commitment_id = ?2";
constexpr std::string_view kSnoozeCommitmentSql =
    "UPDATE channel_commitments SET snoozed_until = ?1 WHERE server_commitment_id = ?2";

std::string disposition_stamp(base::SystemTime t) { return base::format_rfc3339(t); }

// `now` plus `hours`, when the sum stays within the clock's representable time (nanoseconds
// since 1970 in 64 bits, to April 2262).
std::optional<base::SystemTime> snooze_end_after(base::SystemTime now, std::uint32_t hours) {
  using std::chrono::seconds;
  const std::int64_t now_s = std::chrono::floor<seconds>(now.time_since_epoch()).count();
  const std::int64_t max_s = std::chrono::floor<seconds>(base::SystemTime::max().time_since_epoch()).count();
  const std::int64_t add = static_cast<std::int64_t>(hours) * 3600;
  if (add > max_s || now_s > max_s - add) return std::nullopt;
  return now + std::chrono::duration_cast<base::SystemTime::duration>(seconds{add});
}

// Runs one write statement under the storage writer; every failure of the statement reads
// `context` over the database error.
template <class Bind>
base::Status write_disposition(Storage& storage, std::string_view sql, std::string context, Bind&& bind) {
  auto conn = storage.writer.lock();
  if (conn.poisoned()) return base::fail(lock_poisoned_error(std::move(conn)));
  WriteStep step(*conn, sql, std::move(context));
  VTRY(step.run(std::forward<Bind>(bind)));
  return {};
}

base::Result<TellDispositionKey> read_disposition_key(const Statement& stmt) {
  auto [detector_id, instance_key] = VTRY(text_columns<2>(stmt));
  return TellDispositionKey{std::move(detector_id), std::move(instance_key)};
}

}  // namespace

base::Result<std::vector<TellDispositionKey>> list_active_tell_dispositions(Storage& storage,
                                                                            const base::Clock& clock) {
  const std::string now = disposition_stamp(clock.now());
  return read_all<TellDispositionKey>(
      storage, kActiveDispositionsSql,
      {.prepare = "prepare list_active_tell_dispositions",
       .collect = "collect list_active_tell_dispositions",
       .bind = "query list_active_tell_dispositions"},
      [&](Statement& stmt) { stmt.bind(1, now); }, read_disposition_key);
}

base::Result<std::vector<std::string>> list_muted_subjects(Storage& storage) {
  return read_all<std::string>(
      storage, kMutedSubjectsSql,
      {.prepare = "prepare list_muted_subjects",
       .collect = "collect list_muted_subjects",
       .bind = "query list_muted_subjects"},
      [](Statement&) {}, [](const Statement& stmt) { return text_column(stmt, 0); });
}

base::Status dismiss_tell(Storage& storage, std::string_view detector_id, std::string_view instance_key,
                          const base::Clock& clock) {
  const std::string now = disposition_stamp(clock.now());
  return write_disposition(storage, kDismissTellSql, "dismiss_tell failed", [&](Statement& stmt) {
    stmt.bind(1, detector_id).bind(2, instance_key).bind(3, now).bind(4, now);
  });
}

base::Status snooze_tell(Storage& storage, std::string_view detector_id, std::string_view instance_key,
                         const base::Clock& clock) {
  const std::string now = disposition_stamp(clock.now());
  const std::string until = disposition_stamp(clock.now() + kTellSnooze);
  return write_disposition(storage, kSnoozeTellSql, "snooze_tell failed", [&](Statement& stmt) {
    stmt.bind(1, detector_id).bind(2, instance_key).bind(3, until).bind(4, now);
  });
}

base::Status dismiss_commitment(Storage& storage, std::string_view server_commitment_id, const base::Clock& clock) {
  const std::string now = disposition_stamp(clock.now());
  return write_disposition(storage, kDismissCommitmentSql, "dismiss_commitment failed",
                           [&](Statement& stmt) { stmt.bind(1, now).bind(2, server_commitment_id); });
}

base::Status snooze_commitment(Storage& storage, std::string_view server_commitment_id, std::uint32_t hours,
                               const base::Clock& clock) {
  const std::optional<base::SystemTime> end = snooze_end_after(clock.now(), hours);
  if (!end) return base::fail("snooze_commitment: snooze end out of range");
  const std::string until = disposition_stamp(*end);
  return write_disposition(storage, kSnoozeCommitmentSql, "snooze_commitment failed",
                           [&](Statement& stmt) { stmt.bind(1, until).bind(2, server_commitment_id); });
}

}  // namespace vantlecor::storage
