// The daily tidy-up of the vault database: project-time rollups of the last 14 local days,
// evictions of old audit rows, closed focus sessions and superseded cards, the planner
// optimise and a truncating checkpoint of the write-ahead log. One blocking pass that never
// fails as a whole; the two eviction outcomes go back to the caller, the rest is logged.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "storage/day_rollups.h"

namespace vantlecor::storage {

struct Storage;

// What the project-time attribution reports for one UTC window, as far as rollups need it.
struct AttributedProject {
  std::int64_t project_id = 0;
  std::int64_t active_seconds = 0;
  std::vector<RollupEntry> entries;
};
struct UnattributedBlock {
  std::string app_name;
  std::string window_title;
  std::optional<std::string> domain;
  std::int64_t seconds = 0;
};
struct ProjectTimeReport {
  std::int64_t total_active_seconds = 0;
  std::vector<AttributedProject> projects;
  std::int64_t unattributed_seconds = 0;
  std::vector<UnattributedBlock> unattributed_blocks;
};

// Attributes focus time to the user's projects; implemented by the project-time subsystem.
// `start` and `end` are RFC 3339 texts; a window whose end is not after its start is refused.
// Called from the daily pass's thread.
class ProjectTimeAttribution {
 public:
  virtual ~ProjectTimeAttribution() = default;
  virtual base::Result<ProjectTimeReport> attribute_project_time(Storage& storage, std::string_view start,
                                                                 std::string_view end) = 0;
};

// "Code — notes.txt": the application name without its trailing ".exe" (then ".EXE")
// suffixes, an em dash, the window title.
std::string unattributed_label(std::string_view app_name, std::string_view window_title);

// The rows one day's report becomes: the projects in report order, then the unattributed
// row (project 0). Empty when the report has no active time: the day is left alone.
std::vector<ProjectDayRollupRow> rollup_rows(const ProjectTimeReport& report, std::string_view day);

// Rolls up yesterday back to 14 local days ago, newest first, from local midnight to local
// midnight. The number of days written, or the first error (later days are skipped).
base::Result<std::uint32_t> persist_project_rollups(Storage& storage, ProjectTimeAttribution& attribution,
                                                    const base::Clock& clock);

struct RetentionCutoffs {
  base::SystemTime audit;  // screen_audit_log rows stamped before it go
  base::SystemTime focus;  // closed focus sessions that began before it go
  base::SystemTime card;   // cards superseded before it go
};

// The cut-offs the daily loop uses: now less 30, 90 and 7 days.
RetentionCutoffs retention_cutoffs(base::SystemTime now);
inline constexpr std::int64_t kAuditRetentionDays = 30;
inline constexpr std::int64_t kFocusRetentionDays = 90;

// Each eviction deletes in chunks of 20,000 rows, each chunk one statement under the writer
// lock by itself. Errors "failed to evict old
// screen_audit_log rows", "failed to evict old app_focus_sessions rows", or the poisoned-lock
// error; the card prune's number is for tests (its failures are ignored by the pass).
base::Result<std::uint64_t> evict_screen_audit_rows(Storage& storage, base::SystemTime cutoff);
base::Result<std::uint64_t> evict_focus_sessions(Storage& storage, base::SystemTime cutoff);
base::Result<std::uint64_t> prune_superseded_cards(Storage& storage, base::SystemTime cutoff);

// What the truncating checkpoint reported; none when it was skipped or failed (both logged).
struct WalCheckpointStats {
  std::int64_t busy = 0;
  std::int64_t log_pages = 0;
  std::int64_t ckpt_pages = 0;
};
// Passive then truncating checkpoint under the writer lock, with the busy timeout cut to
// 250 ms around the truncation and put back to 5000 ms before the lock is released.
std::optional<WalCheckpointStats> storage_wal_checkpoint(Storage& storage);

struct RetentionOutcome {
  base::Result<std::uint64_t> audit;
  base::Result<std::uint64_t> focus;
};

// The whole pass. Without an attribution the rollups are skipped. `clock` gives today's local
// date and the rollups' stamp.
RetentionOutcome ttl_eviction_and_checkpoint(std::shared_ptr<Storage> storage, const RetentionCutoffs& cutoffs,
                                             ProjectTimeAttribution* attribution, const base::Clock& clock);

}  // namespace vantlecor::storage
