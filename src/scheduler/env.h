// What the scheduler reads of the rest of the program, handed in by set-up as functions so the
// loop finds the mounted vault, the settings and the session afresh on every pass.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "inbound/cloud_settings.h"
#include "scheduler/delivery.h"
#include "scheduler/reminder_toast.h"

namespace vantlecor::platform {
class Shell;
}

namespace vantlecor::storage {
struct Storage;
struct Schedule;
}  // namespace vantlecor::storage

namespace vantlecor::scheduler {

// The clock's wall time in whole Unix seconds, as the scheduler stores every time.
inline std::int64_t unix_now(const base::Clock& clock) {
  return std::chrono::floor<std::chrono::seconds>(clock.now().time_since_epoch()).count();
}

struct MountedVault {
  std::string user_id;
  std::shared_ptr<storage::Storage> storage;
};

// What one run produces before its row is closed.
struct RunOutcome {
  std::string status;  // "done", "failed" or "skipped"
  std::optional<std::string> result_markdown;
  std::optional<std::string> error_message;
  std::optional<std::string> used_backend;  // "reminder", "cloud", "local"
  bool operator==(const RunOutcome&) const = default;
};

// One agent run of a schedule, in the cloud or on the device.
struct AgentRun {
  const storage::Schedule& schedule;
  MountedVault vault;
  std::string base_url;  // cloud runs: the resolved address
  std::string token;     // cloud runs: a valid session token
  std::stop_token stop;
};

// Carries out agent schedules; registered by the agent-runs side of the program.
class ScheduledAgentRunner {
 public:
  virtual ~ScheduledAgentRunner() = default;
  virtual RunOutcome run_agent_cloud(const AgentRun& run) = 0;
  virtual RunOutcome run_agent_local(const AgentRun& run) = 0;
};

struct PendingTask {
  std::string id;
};

// Runs the Tasks that wait; registered by the Tasks side of the program.
class TasksDispatcher {
 public:
  virtual ~TasksDispatcher() = default;
  virtual base::Result<std::vector<PendingTask>> list_pending_tasks(storage::Storage& storage) = 0;
  virtual base::Status dispatch_one(const PendingTask& task, std::stop_token stop) = 0;
};

struct SchedulerEnv {
  base::Clock* clock = &base::real_clock();
  platform::Shell* shell = nullptr;
  std::function<std::optional<MountedVault>()> vault;
  // The mounted vault's cloud switch and configured address; none while none is mounted.
  std::function<std::optional<inbound::CloudSettingsCopy>()> cloud_settings;
  // The stored session token as stored, no expiry test.
  std::function<std::optional<std::string>()> stored_jwt;
  // A usable token for the address, refreshed when expired; else its error text.
  std::function<base::Result<std::string>(std::string_view base_url)> valid_jwt;
  // Whether the on-device model is set up.
  std::function<bool()> local_model_ready;
  // The address a token may go to for a configured address (the cloud allowlist).
  std::function<std::string(std::string_view configured)> resolve_base_url;
  // Each may give null: not registered (yet).
  std::function<std::shared_ptr<ScheduledAgentRunner>()> agent_runner;
  std::function<std::shared_ptr<TasksDispatcher>()> tasks;
  std::function<std::shared_ptr<DetectorSuggestions>()> detector_runner;
  std::shared_ptr<PhonePush> phones;  // null: the phone attempt is skipped
  std::chrono::milliseconds relay_timeout = kRelayTimeout;
};

}  // namespace vantlecor::scheduler
