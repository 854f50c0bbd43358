// Urgent messages reaching the user: a native toast for a fresh message of level 4 or 5 and,
// at level 5, the escalation cascade (text message, then call), one cascade at a time for the
// whole program. The cascade itself belongs to the notification subsystem and is reached
// through EscalationCascade; without one, a level-5 message gets its toast alone. Logs to
// "escalation".
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"

namespace vantlecor::platform {
class Shell;
}

namespace vantlecor::escalation {

inline constexpr std::string_view kEscalationTarget = "escalation";

// Older than this, an urgent message is history: no toast, no cascade.
inline constexpr std::chrono::seconds kUrgentFreshFor{1800};
inline constexpr std::size_t kCascadeBodyChars = 300;

// What a cascade is started with.
struct CascadePayload {
  std::string server_id;
  std::string summary;       // "From {sender}: {subject}"
  std::string body_excerpt;  // the body trimmed, at most 300 characters
  bool operator==(const CascadePayload&) const = default;
};

// The cascade: runs to its end on the thread it is given (it may wait minutes between its
// steps) and reports how it ended. Implementations are thread-safe.
class EscalationCascade {
 public:
  virtual ~EscalationCascade() = default;
  virtual base::Status run(const CascadePayload& payload) = 0;
};

// The process-wide "a cascade runs" flag: false at start, set by the compare-and-swap in
// escalate_urgent_message, cleared when the cascade it started ends, however it ends.
std::atomic<bool>& escalation_in_flight();

// Runs a cascade that was started; it must not block the caller.
using CascadeSpawner = std::function<void(std::function<void()> task)>;

struct UrgentContext {
  platform::Shell* shell = nullptr;            // the toasts; none: no toast is shown
  std::shared_ptr<EscalationCascade> cascade;  // none: level 5 starts nothing
  CascadeSpawner spawn;                        // empty: the blocking pool
  const base::Clock* clock = nullptr;          // none: the real clock
  std::atomic<bool>* in_flight = nullptr;      // none: escalation_in_flight()
};

struct UrgentMessage {
  std::string server_id;
  std::int64_t level = 4;  // 4 or 5
  std::string sender;      // as received
  std::string subject;
  std::string body;
  std::string received_at;  // RFC 3339 text as stored
};

// How an urgent message was handled.
enum class UrgentOutcome {
  Historical,      // too old, or its time does not read: only a debug line
  Toasted,         // level 4, or level 5 without a cascade to start
  CascadeStarted,  // level 5: toast and a new cascade
  Coalesced,       // level 5 while a cascade runs: toast only
};

// The sender as a person reads it: the display name before "<" without its quotes, else the
// whole sender without leading "<" and trailing ">".
std::string sender_display(std::string_view sender);

// The toast and, at level 5, the cascade; returns once the cascade (if any) is started. Never
// fails towards its caller: a failed toast logs "urgent toast failed" and goes on.
UrgentOutcome escalate_urgent_message(const UrgentContext& context, const UrgentMessage& message);

}  // namespace vantlecor::escalation
