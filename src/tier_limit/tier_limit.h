// Which cloud quotas are used up. Every cloud call that learns a metric's state reports it: a
// refusal for quota ("tier_limit_reached") or an accepted answer ("tier_limit_cleared"). The
// windows hear "tier-limit-reached" / "tier-limit-cleared" with {"metric"}, and the tray's
// tooltip says so while any metric is exhausted. The features decide themselves what to do on
// a refusal; this only records and announces. Logs to "tier_limit".
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/json.h"

namespace vantlecor::tier_limit {

inline constexpr std::string_view kReachedEvent = "tier-limit-reached";
inline constexpr std::string_view kClearedEvent = "tier-limit-cleared";
// While a metric stays exhausted, its event is repeated at most this often.
inline constexpr std::chrono::seconds kReemitInterval{1800};

// Where the announcements go: the program's windows and its tray. Set-up provides it once the
// run's handle exists; its calls come from whichever thread reported, never under the lock.
class TierLimitHost {
 public:
  virtual ~TierLimitHost() = default;
  virtual void emit_to_all(std::string_view event, const base::Json& payload) = 0;
  // Sets the tray's cloud-limit flag and refreshes its tooltip; nothing without a tray.
  virtual void set_cloud_limit(bool reached) = 0;
};

// The record of exhausted metrics. `mutex_` guards the host, the set and the instants; it is
// never held while announcing. Any thread.
class TierLimits {
 public:
  explicit TierLimits(base::Clock& clock) : clock_(clock) {}

  // The host, once; a later one is ignored. Before it, reports change nothing at all.
  void install(std::shared_ptr<TierLimitHost> host);

  // A quota refusal for `metric`: announced when it was not exhausted yet, or 30 minutes after
  // its last announcement; the tray only when it newly became exhausted.
  void reached(std::string_view metric);
  // An accepted answer for `metric`: announced (and the tray refreshed) only when it had been
  // exhausted.
  void cleared(std::string_view metric);

 private:
  void refresh_tray(TierLimitHost& host);

  base::Clock& clock_;
  mutable std::mutex mutex_;
  std::shared_ptr<TierLimitHost> host_;
  std::set<std::string, std::less<>> limited_;
  std::map<std::string, base::SteadyTime, std::less<>> last_event_;
};

// The program's one record, on the real clock.
TierLimits& process_tier_limits();
inline void tier_limit_reached(std::string_view metric) { process_tier_limits().reached(metric); }
inline void tier_limit_cleared(std::string_view metric) { process_tier_limits().cleared(metric); }

}  // namespace vantlecor::tier_limit
