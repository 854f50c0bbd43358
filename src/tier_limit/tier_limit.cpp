#include "tier_limit/tier_limit.h"

#include "base/log.h"

namespace vantlecor::tier_limit {

namespace {

constexpr std::string_view kTierLimitTarget = "tier_limit";

}  // namespace

void TierLimits::install(std::shared_ptr<TierLimitHost> host) {
  std::lock_guard lock(mutex_);
  if (!host_) host_ = std::move(host);
}

void TierLimits::reached(std::string_view metric) {
  const base::SteadyTime now = clock_.steady_now();
  std::shared_ptr<TierLimitHost> host;
  bool newly = false;
  bool announce = false;
  {
    std::lock_guard lock(mutex_);
    host = host_;
    if (!host) return;
    newly = limited_.emplace(metric).second;
    auto last = last_event_.find(metric);
    // An instant later than now counts as no time passed.
    announce =
        newly || last == last_event_.end() ||
        (now > last->second && std::chrono::duration_cast<std::chrono::seconds>(now - last->second) >= kReemitInterval);
    if (announce) last_event_.insert_or_assign(std::string(metric), now);
  }
  if (announce) {
    host->emit_to_all(kReachedEvent, base::Json{{"metric", metric}});
    log::info(kTierLimitTarget, "cloud tier limit reached — falling back to on-device",
              {log::text("metric", std::string(metric))});
  }
  if (newly) refresh_tray(*host);
}

void TierLimits::cleared(std::string_view metric) {
  std::shared_ptr<TierLimitHost> host;
  {
    std::lock_guard lock(mutex_);
    host = host_;
    if (!host) return;
    if (auto last = last_event_.find(metric); last != last_event_.end()) last_event_.erase(last);
    auto it = limited_.find(metric);
    if (it == limited_.end()) return;  // the usual case: nothing was exhausted
    limited_.erase(it);
  }
  host->emit_to_all(kClearedEvent, base::Json{{"metric", metric}});
  refresh_tray(*host);
}

void TierLimits::refresh_tray(TierLimitHost& host) {
  bool any = false;
  {
    std::lock_guard lock(mutex_);
    any = !limited_.empty();
  }
  host.set_cloud_limit(any);
}

TierLimits& process_tier_limits() {
  static TierLimits limits(base::real_clock());
  return limits;
}

}  // namespace vantlecor::tier_limit
