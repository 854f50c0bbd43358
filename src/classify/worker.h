// The message classifier: for the life of the program, the newest pending messages are
// classified in passes of at most eight, 45 s apart (180 s on battery). Received mail goes to
// the cloud model when the user allows cloud message analysis, else to the local model; bulk
// mail without security language gets a fixed level with no model call; mail the user sent is
// read only for the user's promises. What the classifier needs of other subsystems comes in
// through ClassifierEnv, so each can be absent (the pass then takes its quiet path) or
// scripted. Logs to "classify".
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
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
#include "classify/deadline.h"
#include "classify/infer.h"
#include "escalation/urgent.h"

namespace vantlecor::vault {
class VaultRegistry;
}
namespace vantlecor::platform {
class Shell;
}

namespace vantlecor::classify {

inline constexpr std::uint32_t kClassifyBatchSize = 8;
inline constexpr std::chrono::seconds kClassifyFirstPass{45};
inline constexpr std::chrono::seconds kClassifyInterval{45};
inline constexpr std::chrono::seconds kClassifyBatteryInterval{180};

// Gets a prompt's text: the registry's for `key`, else `default_text`. Never fails.
using PromptSource =
    std::function<std::string(std::string_view key, std::string_view base_url,
                              const std::optional<std::string>& session_token, std::string_view default_text)>;

// Filled once before the worker starts and only read from then on, by the worker's one thread;
// every function in it must be callable from that thread.
struct ClassifierEnv {
  std::shared_ptr<vault::VaultRegistry> registry;  // none: every pass ends quietly
  // The session token for the cloud address; an error when there is none.
  std::function<base::Result<std::string>(std::string_view base_url)> session_token;
  PromptSource prompts;  // empty: the built-in texts
  CloudChatStarter cloud_chat;
  LocalBackendSource local_backend;                                         // empty: no local model at all
  std::function<bool()> cloud_ai_enabled;                                   // empty: the process's cloud AI switch
  std::function<bool()> on_battery;                                         // empty: the process's on-battery flag
  platform::Shell* shell = nullptr;                                         // urgent toasts; none: no toast
  std::function<std::shared_ptr<escalation::EscalationCascade>()> cascade;  // empty or null: no cascade
  escalation::CascadeSpawner spawn;                                         // empty: the blocking pool
  std::atomic<bool>* escalation_flag = nullptr;                             // none: the process's escalation_in_flight
  base::Clock* clock = nullptr;                                             // none: the real clock
};

// What one pass did, message by message.
struct TickReport {
  bool vault = false;            // a vault was mounted and its list read
  std::size_t listed = 0;        // pending messages taken
  std::size_t prefiltered = 0;   // classified by the bulk pre-filter
  std::size_t classified = 0;    // classified by a model (and acted on)
  std::size_t failed = 0;        // a failed attempt counted
  std::size_t left_pending = 0;  // no model could be asked: no attempt counted
  std::vector<escalation::UrgentOutcome> urgent;
};

// One pass. Fails only when the pending list cannot be read; a message's own failures never
// end the pass.
base::Result<TickReport> classify_drain_tick(const ClassifierEnv& env, std::stop_token stop = {});

// The loop: the first pass 45 s after the start, then one 45 s after each (180 s when the
// on-battery flag is set at that moment), until `stop`.
void classifier_worker_loop(const ClassifierEnv& env, std::stop_token stop);

}  // namespace vantlecor::classify
