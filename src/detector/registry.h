// The detector registry: the seven detectors, their compiled prefilters, their switches
// (enabled, auto-act, snoozed until) and the memory of recent suggestions that lets one pair
// of detector id and instance key through at most once in 1800 s, on the focus road and the
// capture road alike. One per process, made at set-up before any vault is mounted; every
// detector is active until the first settings application.
//
// One lock (a poisonable mutex) guards the states and the recent map; it is held while the
// detectors are asked, so focus evaluation, capture evaluation, settings and snoozes take
// turns. The detectors and their compiled patterns never change and are read without it.
// A settings application takes the settings' read lock first and this lock inside it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/poison_lock.h"
#include "base/regex.h"
#include "base/result.h"
#include "detector/detector.h"
#include "inbound/pipeline.h"
#include "vault/lifecycle/services.h"

namespace vantlecor::config {
struct Config;
}

namespace vantlecor::detector {

inline constexpr std::string_view kRegistryPoisoned = "registry state poisoned";
inline constexpr std::chrono::seconds kRecentWindow{1800};

struct DetectorState {
  bool enabled = true;
  bool auto_act = false;
  std::optional<base::SteadyTime> snoozed_until;  // none: not snoozed
  bool operator==(const DetectorState&) const = default;
};

// One suggestion of the capture road with the id of the detector that raised it.
struct CaptureHit {
  Suggestion suggestion;
  std::string detector_id;
};

struct RegistryOptions {
  const base::Clock* clock = &base::real_clock();
  // Whether the machine has a discrete graphics adapter; empty: the hardware profile's verdict.
  std::function<bool()> has_discrete_gpu;
};

class DetectorRegistry final : public vault::lifecycle::DetectorRegistry, public inbound::DetectorPrefilter {
 public:
  explicit DetectorRegistry(RegistryOptions options = {},
                            std::vector<std::shared_ptr<const Detector>> detectors = registered_detectors());

  const std::vector<std::shared_ptr<const Detector>>& detectors() const { return detectors_; }
  // How many of the detector's patterns compiled; none when it has no prefilter.
  std::optional<std::size_t> compiled_pattern_count(std::string_view id) const;

  // Replaces the state of a registered id; other ids change nothing.
  base::Status set_detector_state(std::string_view id, DetectorState state);
  // A copy of the state; none for an unknown id or a poisoned lock.
  std::optional<DetectorState> state(std::string_view id);
  // The settings record's switches applied to the six detectors it names (every snooze of
  // theirs ends); "actionable_item" also needs a discrete GPU or cloud AI on.
  base::Status apply_settings(const config::Config& config);
  // The mounted vault's settings applied under their read lock; nothing without a vault. A
  // poisoned registry is logged.
  void apply_config(vault::VaultRegistry& registry) override;
  // Snoozes a registered id for `minutes` from now (0 lifts a snooze); an unknown id changes
  // nothing. A deadline past the clock's range is refused, with nothing changed.
  base::Status snooze(std::string_view id, std::uint64_t minutes);

  // The capture road: for each active detector with a non-empty prefilter whose patterns match
  // `text`, its evaluation, admitted through the recent-suggestion check. Registration order.
  base::Result<std::vector<CaptureHit>> detector_prefilter_match(const FocusContext& context, std::string_view text);
  // The focus road: each active detector's focus evaluation, admitted the same way.
  base::Result<std::vector<Suggestion>> evaluate_focus(const FocusContext& context);

  // The inbound pipeline's view of the capture road; a poisoned registry is logged and runs
  // nothing.
  std::vector<inbound::DetectorHit> prefilter_match(const inbound::DetectorContext& context,
                                                    std::string_view text) override;

 private:
  // One detector's compiled patterns, tried in order until one matches. (Joined into one
  // expression they answer the same but take twice as long on text that matches none.)
  struct Prefilter {
    std::vector<std::unique_ptr<base::Regex>> patterns;
    bool matches(std::string_view text) const;
  };
  using RecentKey = std::pair<std::string, std::string>;
  // Orders recent pairs, and finds one by views without copying it.
  struct RecentOrder {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return std::pair<std::string_view, std::string_view>(a.first, a.second) <
             std::pair<std::string_view, std::string_view>(b.first, b.second);
    }
  };
  struct Shared {
    std::vector<DetectorState> states;  // one per detector, same index
    std::map<RecentKey, base::SteadyTime, RecentOrder> recent;
    // The same pairs in the order they were let through, so a purge stops at the first young
    // one; an entry whose pair was let through again since is stale and only dropped.
    std::deque<std::pair<base::SteadyTime, RecentKey>> recent_order;
  };

  static std::optional<Prefilter> compile_prefilter(const Detector& detector);
  static std::vector<std::optional<Prefilter>> compile_prefilters(
      const std::vector<std::shared_ptr<const Detector>>& detectors);
  // The index of a registered id; none for another.
  std::optional<std::size_t> index_of(std::string_view id) const;
  static bool active(const DetectorState& state, base::SteadyTime now);
  static void purge_recent(Shared& shared, base::SteadyTime now);
  static bool admit(Shared& shared, std::string_view id, const std::string& instance_key, base::SteadyTime now);

  const base::Clock& clock_;
  std::function<bool()> has_discrete_gpu_;
  const std::vector<std::shared_ptr<const Detector>> detectors_;
  const std::vector<std::optional<Prefilter>> prefilters_;  // one per detector, same index
  base::Poisonable<Shared> shared_;
};

// Whole seconds from `then` to `now` (negative when `then` is later).
std::int64_t age_seconds(base::SteadyTime now, base::SteadyTime then);

// The pipeline's capture context as a focus context (the flag it carries is `recording`).
FocusContext focus_context_of(const inbound::DetectorContext& context);

}  // namespace vantlecor::detector
