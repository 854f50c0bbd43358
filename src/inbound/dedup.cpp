#include "inbound/dedup.h"

#include <chrono>

#include "base/log.h"

namespace vantlecor::inbound {

namespace {
constexpr auto kDedupWindow = std::chrono::seconds(86'400);
}

bool DetectorDedup::admit(std::string_view detector_id, std::string_view text, base::SystemTime now) {
  Key key{std::string(detector_id), base::sha256(text)};
  auto state = state_.lock();
  if (state.poisoned()) log::warn(kInboundTraceTarget, "dedup lock poisoned; recovering");
  const auto found = state->by_key.find(key);
  if (found != state->by_key.end()) {
    const base::SystemTime admitted = found->second->first;
    const auto elapsed = now > admitted ? now - admitted : base::SystemTime::duration::zero();
    if (elapsed < kDedupWindow) return false;
    state->by_time.erase(found->second);
    found->second = state->by_time.emplace(now, std::move(key));
    return true;
  }
  if (state->by_key.size() >= kMaxEntries) {
    const auto oldest = state->by_time.begin();
    state->by_key.erase(oldest->second);
    state->by_time.erase(oldest);
  }
  const auto at = state->by_time.emplace(now, key);
  state->by_key.emplace(std::move(key), at);
  return true;
}

std::size_t DetectorDedup::size() { return state_.lock()->by_key.size(); }

}  // namespace vantlecor::inbound
