// The daily retention sweep: once at start and then every 24 hours, the mounted vault's
// retention, rollup and checkpoint pass, with its outcomes logged, then the screenshot
// retention step.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "base/clock.h"
#include "base/result.h"
#include "storage/retention.h"

namespace vantlecor::inbound {

inline constexpr const char* kAuditLogTarget = "vantlecor_desktop_lib::inbound::audit_log";

// Where the project-time subsystem registers its attribution; empty until it does, and the
// rollups are skipped while it is. Guarded by `mutex`.
struct ProjectTimeAttributionSlot {
  std::mutex mutex;
  std::shared_ptr<storage::ProjectTimeAttribution> handle;
};
std::shared_ptr<storage::ProjectTimeAttribution> attribution_handle(ProjectTimeAttributionSlot& slot);

// What each pass reads afresh. `storage` gives the mounted vault's storage (none without a
// vault); `screenshot_step`, when set, runs the screen frame retention sweep after the vault
// step and answers its count or error, or none when the vault has no frames to look after.
struct RetentionSweepSteps {
  std::function<std::shared_ptr<storage::Storage>()> storage;
  std::function<std::shared_ptr<storage::ProjectTimeAttribution>()> attribution;
  std::function<std::optional<base::Result<std::uint64_t>>()> screenshot_step;
};

// One pass: nothing without a mounted vault; else the vault step and its log lines, then the
// screenshot step (skipped when the vault step itself failed to run).
void retention_sweep_pass(const RetentionSweepSteps& steps, const base::Clock& clock);

// Passes until `stop`, the first at once, then one every 86,400 s. Body of an owned task.
void retention_sweep_loop(const RetentionSweepSteps& steps, base::Clock& clock, std::stop_token stop);

}  // namespace vantlecor::inbound
