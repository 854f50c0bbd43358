#include "capture_loop/circuit_breaker.h"

#include <limits>

#include "base/hash.h"
#include "base/log.h"
#include "storage/clock_times.h"

namespace vantlecor::capture_loop {
namespace {

std::uint32_t saturating_increment(std::uint32_t c) {
  return c == std::numeric_limits<std::uint32_t>::max() ? c : c + 1;
}

void log_trip(std::string_view app, std::uint64_t latency_ms, bool timed_out) {
  log::warn(kLoopTarget, "circuit breaker tripped — suppressing captures for this app for 10 minutes",
            {log::text("app", std::string(app)), log::display("latency_ms", latency_ms),
             log::display("timed_out", timed_out), log::display("cooldown_secs", kSuppression.count())});
}

}  // namespace

TextHash text_hash_masking_clock_times(std::string_view text) { return base::sha256(storage::mask_clock_times(text)); }

bool redaction_clean(const storage::ContentItem& item) {
  const base::Json& meta = item.source_metadata;
  if (!meta.is_object()) return false;
  const auto counts = meta.find("redaction_counts");
  if (counts == meta.end() || !counts->is_object()) return false;
  for (const auto& [key, value] : counts->items()) {
    if (!value.is_number_integer()) return false;  // a float 0.0, a string or null included
    if (value.is_number_unsigned() ? value.get<std::uint64_t>() != 0 : value.get<std::int64_t>() != 0) return false;
  }
  return true;
}

bool CaptureGuard::dedup(const storage::ContentItem& item, bool want_screenshot, base::SteadyTime now) {
  if (!item.title) return false;
  const TextHash hash = text_hash_masking_clock_times(item.text_content);
  const auto found = dedup_.find(*item.title);
  if (found != dedup_.end() && found->second.text_hash == hash &&
      !(want_screenshot && !found->second.with_screenshot)) {
    return true;
  }
  dedup_[*item.title] = DedupRecord{now, hash, want_screenshot};
  dedup_order_.emplace_back(now, *item.title);
  return false;
}

void CaptureGuard::dedup_expire(base::SteadyTime now) {
  while (!dedup_order_.empty() &&
         std::chrono::duration_cast<std::chrono::seconds>(now - dedup_order_.front().first) >= kDedupMemory) {
    const auto& [recorded_at, title] = dedup_order_.front();
    const auto found = dedup_.find(title);
    if (found != dedup_.end() && found->second.recorded_at == recorded_at) dedup_.erase(found);
    dedup_order_.pop_front();
  }
}

void CaptureGuard::prune_suppressions(base::SteadyTime now) {
  std::erase_if(suppressions_, [now](const auto& entry) { return entry.second <= now; });
}

bool CaptureGuard::skeleton_hopeless(std::string_view app) const {
  return skeleton_hopeless_.contains(std::string(app));
}

bool CaptureGuard::suppressed_at(const std::string& app, base::SteadyTime now) const {
  const auto found = suppressions_.find(app);
  return found != suppressions_.end() && found->second > now;
}

std::optional<base::Nanos> CaptureGuard::circuit_breaker_remaining(std::string_view app, base::SteadyTime now) const {
  const std::string key(app);
  if (frozen_.contains(key)) return kPermanentAnswer;
  const auto found = suppressions_.find(key);
  if (found != suppressions_.end() && found->second > now) return found->second - now;
  return std::nullopt;
}

std::optional<base::Nanos> CaptureGuard::cooldown_remaining(std::string_view app, base::SteadyTime now) const {
  const auto found = last_attempt_.find(std::string(app));
  if (found == last_attempt_.end()) return std::nullopt;
  const base::Nanos elapsed = found->second < now ? now - found->second : base::Nanos::zero();
  if (elapsed >= kAppCooldown) return std::nullopt;
  return kAppCooldown - elapsed;
}

void CaptureGuard::note_attempt(std::string_view app, base::SteadyTime now) {
  // Before the clock is 30 s past its origin nothing can be that old.
  if (now.time_since_epoch() >= kAttemptMemory) {
    const base::SteadyTime cutoff = now - kAttemptMemory;
    while (!attempt_order_.empty() && attempt_order_.front().first < cutoff) {
      const auto& [at, name] = attempt_order_.front();
      const auto found = last_attempt_.find(name);
      if (found != last_attempt_.end() && found->second == at) last_attempt_.erase(found);
      attempt_order_.pop_front();
    }
  }
  last_attempt_[std::string(app)] = now;
  attempt_order_.emplace_back(now, std::string(app));
}

void CaptureGuard::evict_one_window_if_full() {
  if (latency_windows_.size() >= kWindowMapLimit) latency_windows_.erase(latency_windows_.begin());
}

void CaptureGuard::record_outcome(std::string_view app_view, capture::CaptureDepth depth, bool timed_out,
                                  std::uint64_t latency_ms, bool has_chromium_child, base::SteadyTime now) {
  if (app_view.empty()) return;
  const std::string app(app_view);
  if (depth == capture::CaptureDepth::Skeleton) {
    if (!timed_out) return;  // skeleton reads add nothing to the window
    std::uint32_t& count = skeleton_timeout_counts_[app];
    const std::uint32_t before = count;
    count = saturating_increment(count);
    if (before >= 1 && skeleton_hopeless_.insert(app).second) {
      log::warn(kLoopTarget,
                "circuit breaker: app timed out even on landmark-only skeleton reads — no further UIA contact this "
                "session",
                {log::text("app", app), log::display("latency_ms", latency_ms)});
    }
    return;
  }

  if (!timed_out) {
    auto& window = latency_windows_[app];
    window.push_back(latency_ms);
    while (window.size() > kLatencyWindow) window.pop_front();
    std::size_t slow = 0;
    for (const std::uint64_t l : window) slow += l > kSlowLatencyMs;
    if (slow >= kTripCount && !suppressed_at(app, now)) {
      suppressions_[app] = now + kSuppression;
      window.clear();
      evict_one_window_if_full();
      log_trip(app, latency_ms, false);
    } else if (latency_ms >= kSlowLatencyMs) {
      log::info(kLoopTarget, "slow capture (>=1.5s); breaker may trip if pattern continues",
                {log::text("app", app), log::display("latency_ms", latency_ms)});
    }
    return;
  }

  const bool was_suppressed = suppressed_at(app, now);
  std::uint32_t& count = timeout_counts_[app];
  const std::uint32_t before = count;
  count = saturating_increment(count);
  if (before >= 1 && !has_chromium_child) frozen_.insert(app);
  suppressions_[app] = now + kSuppression;
  if (const auto window = latency_windows_.find(app); window != latency_windows_.end()) window->second.clear();
  evict_one_window_if_full();
  if (frozen_.contains(app)) {
    log::warn(kLoopTarget,
              "circuit breaker: app repeatedly froze capture (likely a Qt/STA accessibility deadlock) — permanently "
              "suppressing captures for this app this session",
              {log::text("app", app), log::display("latency_ms", latency_ms)});
  } else if (!was_suppressed) {
    log_trip(app, latency_ms, true);
  }
}

}  // namespace vantlecor::capture_loop
