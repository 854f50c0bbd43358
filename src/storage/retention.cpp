#include "storage/retention.h"

#include <chrono>

#include "base/local_time.h"
#include "base/log.h"
#include "base/time.h"
#include "storage/connection.h"
#include "storage/database.h"
#include "storage/errors.h"
#include "storage/optimize.h"

namespace vantlecor::storage {

namespace {

constexpr int kRetentionRollupDays = 14;

std::string retention_time_text(base::SystemTime t) {
  return base::format_rfc3339(t, base::Fraction::Auto, base::Zone::Colon);
}

std::string_view retention_strip_suffix(std::string_view text, std::string_view suffix) {
  while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  return text;
}

// Rows one eviction statement deletes at most: a day's pass over a large log then holds the
// writer for a fraction of a second at a time, and other writers interleave between chunks.
constexpr std::int64_t kEvictionChunk = 20'000;

// Runs the chunked statement with the cut-off, each run under the writer lock by itself,
// until a run deletes less than a whole chunk; the rows deleted in all.
base::Result<std::uint64_t> retention_delete_before(Storage& storage, const char* sql, base::SystemTime cutoff,
                                                    const char* context) {
  const std::string bound = retention_time_text(cutoff);
  std::uint64_t total = 0;
  for (std::int64_t deleted = kEvictionChunk; deleted == kEvictionChunk;) {
    auto writer = storage.writer.lock();
    if (writer.poisoned()) return base::fail(lock_poisoned_error(std::move(writer)));
    auto stmt = Statement::prepare(*writer, sql);
    if (!stmt) return base::fail(base::Error::wrap(context, stmt.error()));
    stmt->bind(1, bound).bind(2, kEvictionChunk);
    if (auto done = stmt->step(); !done) return base::fail(base::Error::wrap(context, done.error()));
    deleted = writer->changes();
    total += static_cast<std::uint64_t>(deleted);
  }
  return total;
}

}  // namespace

std::string unattributed_label(std::string_view app_name, std::string_view window_title) {
  const std::string_view app = retention_strip_suffix(retention_strip_suffix(app_name, ".exe"), ".EXE");
  return std::string(app) + " — " + std::string(window_title);
}

std::vector<ProjectDayRollupRow> rollup_rows(const ProjectTimeReport& report, std::string_view day) {
  std::vector<ProjectDayRollupRow> rows;
  if (report.total_active_seconds == 0) return rows;
  for (const AttributedProject& project : report.projects) {
    rows.push_back(
        {std::string(day), rollup_entries_json(project.entries), project.project_id, project.active_seconds});
  }
  std::vector<RollupEntry> unattributed;
  for (const UnattributedBlock& block : report.unattributed_blocks) {
    unattributed.push_back({unattributed_label(block.app_name, block.window_title), block.seconds});
  }
  rows.push_back({std::string(day), rollup_entries_json(unattributed), 0, report.unattributed_seconds});
  return rows;
}

base::Result<std::uint32_t> persist_project_rollups(Storage& storage, ProjectTimeAttribution& attribution,
                                                    const base::Clock& clock) {
  const std::chrono::sys_days today = VTRY(base::local_date(clock.now()));
  std::uint32_t persisted = 0;
  for (int i = 1; i <= kRetentionRollupDays; ++i) {
    const std::chrono::sys_days day = today - std::chrono::days(i);
    const base::SystemTime start = VTRY(base::local_midnight(day));
    const base::SystemTime end = VTRY(base::local_midnight(day + std::chrono::days(1)));
    const ProjectTimeReport report =
        VTRY(attribution.attribute_project_time(storage, retention_time_text(start), retention_time_text(end)));
    const std::string day_text = base::format_date(day);
    const std::vector<ProjectDayRollupRow> rows = rollup_rows(report, day_text);
    if (rows.empty()) continue;
    VTRY(replace_day_rollups(storage, day_text, rows, clock));
    ++persisted;
  }
  return persisted;
}

RetentionCutoffs retention_cutoffs(base::SystemTime now) {
  using Days = std::chrono::days;
  return {now - Days(kAuditRetentionDays), now - Days(kFocusRetentionDays), now - Days(7)};
}

base::Result<std::uint64_t> evict_screen_audit_rows(Storage& storage, base::SystemTime cutoff) {
  return retention_delete_before(
      storage,
      "DELETE FROM screen_audit_log WHERE rowid IN (SELECT rowid FROM screen_audit_log WHERE timestamp < ?1 LIMIT ?2)",
      cutoff, "failed to evict old screen_audit_log rows");
}

base::Result<std::uint64_t> evict_focus_sessions(Storage& storage, base::SystemTime cutoff) {
  return retention_delete_before(storage,
                                 "DELETE FROM app_focus_sessions WHERE rowid IN (SELECT rowid FROM app_focus_sessions "
                                 "WHERE gained_at < ?1 AND lost_at IS NOT NULL LIMIT ?2)",
                                 cutoff, "failed to evict old app_focus_sessions rows");
}

base::Result<std::uint64_t> prune_superseded_cards(Storage& storage, base::SystemTime cutoff) {
  return retention_delete_before(storage,
                                 "DELETE FROM activity_cards WHERE rowid IN (SELECT rowid FROM activity_cards WHERE "
                                 "status = 'superseded' AND superseded_at < ?1 LIMIT ?2)",
                                 cutoff, "failed to prune superseded activity cards");
}

std::optional<WalCheckpointStats> storage_wal_checkpoint(Storage& storage) {
  auto writer = storage.writer.lock();
  if (writer.poisoned()) {
    log::warn(kStorageTarget, "wal_checkpoint skipped — storage mutex poisoned");
    return std::nullopt;
  }
  if (auto passive = writer->exec("PRAGMA wal_checkpoint(PASSIVE);"); !passive) {
    log::warn(kStorageTarget, "wal_checkpoint(PASSIVE) failed", {log::text("error", passive.error().chain())});
  }
  (void)writer->exec("PRAGMA busy_timeout = 250;");
  std::optional<WalCheckpointStats> stats;
  auto truncate = [&]() -> base::Result<WalCheckpointStats> {
    auto stmt = VTRY(Statement::prepare(*writer, "PRAGMA wal_checkpoint(TRUNCATE);"));
    if (!VTRY(stmt.step())) return base::fail("wal_checkpoint(TRUNCATE) returned no row");
    return WalCheckpointStats{stmt.column_int64(0), stmt.column_int64(1), stmt.column_int64(2)};
  }();
  if (!truncate) {
    log::warn(kStorageTarget, "wal_checkpoint(TRUNCATE) failed", {log::text("error", truncate.error().chain())});
  } else {
    stats = *truncate;
    if (stats->busy != 0) {
      log::info(kStorageTarget, "wal_checkpoint(TRUNCATE) partial — readers held old snapshots",
                {log::display("log_pages", stats->log_pages), log::display("ckpt_pages", stats->ckpt_pages)});
    } else {
      log::debug(kStorageTarget, "wal_checkpoint(TRUNCATE) complete", {log::display("log_pages", stats->log_pages)});
    }
  }
  (void)writer->exec("PRAGMA busy_timeout = 5000;");
  return stats;
}

RetentionOutcome ttl_eviction_and_checkpoint(std::shared_ptr<Storage> storage, const RetentionCutoffs& cutoffs,
                                             ProjectTimeAttribution* attribution, const base::Clock& clock) {
  if (attribution != nullptr) {
    auto days = persist_project_rollups(*storage, *attribution, clock);
    if (!days) {
      log::warn(kStorageTarget, "project rollup pass failed", {log::text("error", days.error().chain())});
    } else if (*days > 0) {
      log::debug(kStorageTarget, "project time rollups persisted", {log::display("days", *days)});
    }
  }
  RetentionOutcome outcome{evict_screen_audit_rows(*storage, cutoffs.audit),
                           evict_focus_sessions(*storage, cutoffs.focus)};
  if (auto pruned = prune_superseded_cards(*storage, cutoffs.card); pruned && *pruned > 0) {
    log::debug(kStorageTarget, "pruned superseded activity cards", {log::display("deleted", *pruned)});
  }
  storage_optimize(*storage);
  (void)storage_wal_checkpoint(*storage);
  storage.reset();
  return outcome;
}

}  // namespace vantlecor::storage
