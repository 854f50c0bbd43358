#include "inbound/audit_log.h"

#include <chrono>
#include <exception>

#include "base/log.h"

namespace vantlecor::inbound {

namespace {

constexpr auto kRetentionSweepInterval = std::chrono::seconds(86'400);

// Logs one eviction outcome: its error, or its count when rows went.
void log_eviction(const base::Result<std::uint64_t>& outcome, const char* table, std::int64_t retention_days) {
  if (!outcome) {
    log::warn(kAuditLogTarget, fmt::format("{} TTL eviction failed", table),
              {log::text("error", outcome.error().chain())});
  } else if (*outcome > 0) {
    log::info(kAuditLogTarget, fmt::format("{} TTL eviction complete", table),
              {log::display("deleted", *outcome), log::display("retention_days", retention_days)});
  }
}

// The vault step and its log lines; false when the pass itself failed to run.
bool retention_vault_step(std::shared_ptr<storage::Storage> vault_db, const RetentionSweepSteps& steps,
                          const base::Clock& clock) {
  try {
    auto attribution = steps.attribution ? steps.attribution() : nullptr;
    const storage::RetentionOutcome outcome = storage::ttl_eviction_and_checkpoint(
        std::move(vault_db), storage::retention_cutoffs(clock.now()), attribution.get(), clock);
    log_eviction(outcome.audit, "screen_audit_log", storage::kAuditRetentionDays);
    log_eviction(outcome.focus, "app_focus_sessions", storage::kFocusRetentionDays);
    return true;
  } catch (const std::exception& e) {
    log::warn(kAuditLogTarget, "vault TTL sweep join error", {log::text("error", e.what())});
    return false;
  }
}

// The screen frame sweep and its log line; a sweep that throws is a join error.
void retention_screenshot_step(const RetentionSweepSteps& steps) {
  try {
    const auto outcome = steps.screenshot_step();
    if (!outcome) return;
    if (*outcome) {
      log::info(kAuditLogTarget, "screen frame retention sweep complete", {log::display("deleted", **outcome)});
    } else {
      log::warn(kAuditLogTarget, "screen frame retention sweep failed", {log::text("error", outcome->error().chain())});
    }
  } catch (const std::exception& e) {
    log::warn(kAuditLogTarget, "screen frame retention sweep join error", {log::text("error", e.what())});
  }
}

}  // namespace

std::shared_ptr<storage::ProjectTimeAttribution> attribution_handle(ProjectTimeAttributionSlot& slot) {
  std::lock_guard lock(slot.mutex);
  return slot.handle;
}

void retention_sweep_pass(const RetentionSweepSteps& steps, const base::Clock& clock) {
  auto vault_db = steps.storage ? steps.storage() : nullptr;
  if (!vault_db) return;
  if (!retention_vault_step(std::move(vault_db), steps, clock)) return;
  if (steps.screenshot_step) retention_screenshot_step(steps);
}

void retention_sweep_loop(const RetentionSweepSteps& steps, base::Clock& clock, std::stop_token stop) {
  while (!stop.stop_requested()) {
    retention_sweep_pass(steps, clock);
    if (!clock.sleep_for(kRetentionSweepInterval, stop)) return;
  }
}

}  // namespace vantlecor::inbound
