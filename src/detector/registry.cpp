#include "detector/registry.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "base/log.h"
#include "config/config.h"
#include "hardware/profile.h"
#include "vault/registry.h"
#include "vault/settings_handle.h"

namespace vantlecor::detector {
namespace {

bool profile_has_discrete_gpu() {
  const hardware::HardwareProfile& profile = hardware::hardware_profile();
  return std::any_of(profile.gpus.begin(), profile.gpus.end(),
                     [](const hardware::GpuInfo& g) { return g.is_discrete; });
}

}  // namespace

bool DetectorRegistry::Prefilter::matches(std::string_view text) const {
  return std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) { return p->search(text); });
}

std::optional<DetectorRegistry::Prefilter> DetectorRegistry::compile_prefilter(const Detector& detector) {
  const auto texts = detector.prefilter_patterns();
  if (!texts) return std::nullopt;
  Prefilter out;
  for (std::string_view text : *texts) {
    auto compiled = base::Regex::compile(fmt::format("{} prefilter", detector.id()), text);
    if (!compiled) {
      log::warn(kRegistryTarget, "detector prefilter regex failed to compile; skipping",
                {log::text("detector", std::string(detector.id())), log::text("pattern", std::string(text)),
                 log::text("error", compiled.error().message)});
      continue;
    }
    out.patterns.push_back(std::move(*compiled));
  }
  return out;
}

std::vector<std::optional<DetectorRegistry::Prefilter>> DetectorRegistry::compile_prefilters(
    const std::vector<std::shared_ptr<const Detector>>& detectors) {
  std::vector<std::optional<Prefilter>> out;
  out.reserve(detectors.size());
  for (const auto& d : detectors) out.push_back(compile_prefilter(*d));
  return out;
}

DetectorRegistry::DetectorRegistry(RegistryOptions options, std::vector<std::shared_ptr<const Detector>> detectors)
    : clock_(*options.clock),
      has_discrete_gpu_(options.has_discrete_gpu ? std::move(options.has_discrete_gpu) : profile_has_discrete_gpu),
      detectors_(std::move(detectors)),
      prefilters_(compile_prefilters(detectors_)) {
  shared_.lock()->states.assign(detectors_.size(), DetectorState{});
}

std::optional<std::size_t> DetectorRegistry::index_of(std::string_view id) const {
  for (std::size_t i = 0; i < detectors_.size(); ++i) {
    if (detectors_[i]->id() == id) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> DetectorRegistry::compiled_pattern_count(std::string_view id) const {
  for (std::size_t i = 0; i < detectors_.size(); ++i) {
    if (detectors_[i]->id() == id && prefilters_[i]) return prefilters_[i]->patterns.size();
  }
  return std::nullopt;
}

base::Status DetectorRegistry::set_detector_state(std::string_view id, DetectorState state) {
  auto shared = shared_.lock();
  if (shared.poisoned()) return base::fail(std::string(kRegistryPoisoned));
  if (const auto i = index_of(id)) shared->states[*i] = state;
  return {};
}

std::optional<DetectorState> DetectorRegistry::state(std::string_view id) {
  const auto i = index_of(id);
  auto shared = shared_.lock();
  if (shared.poisoned() || !i) return std::nullopt;
  return shared->states[*i];
}

base::Status DetectorRegistry::apply_settings(const config::Config& config) {
  const config::DetectorsConfig& d = config.detectors;
  const std::pair<std::string_view, const config::DetectorConfig*> plain[] = {
      {kMeetingId, &d.meeting},
      {kMeetingPrepId, &d.meeting_prep},
      {kRelationshipDecayId, &d.relationship_decay},
      {kDejaVuId, &d.deja_vu},
      {kChannelCommitmentDueId, &d.channel_commitment_due},
  };
  for (const auto& [id, entry] : plain) {
    VTRY(set_detector_state(id, DetectorState{entry->enabled, entry->auto_act, std::nullopt}));
  }
  const bool actionable = d.screen_actionable_item.enabled && (has_discrete_gpu_() || config.cloud_inference.enabled);
  return set_detector_state(kActionableItemId,
                            DetectorState{actionable, d.screen_actionable_item.auto_act, std::nullopt});
}

void DetectorRegistry::apply_config(vault::VaultRegistry& registry) {
  const std::shared_ptr<vault::SettingsHandle> settings = vault::vault_config(registry);
  if (!settings) return;
  const base::Status applied = settings->read([this](const config::Config& config) { return apply_settings(config); });
  if (!applied)
    log::warn(kRegistryTarget, "detector settings not applied", {log::text("error", applied.error().message)});
}

base::Status DetectorRegistry::snooze(std::string_view id, std::uint64_t minutes) {
  auto shared = shared_.lock();
  if (shared.poisoned()) return base::fail(std::string(kRegistryPoisoned));
  const base::SteadyTime now = clock_.steady_now();
  using Ticks = base::SteadyTime::duration;
  const auto room = std::chrono::duration_cast<std::chrono::minutes>(base::SteadyTime::max() - now).count();
  if (minutes > static_cast<std::uint64_t>(room)) {
    return base::fail(fmt::format("a snooze of {} minutes is longer than the clock can count", minutes));
  }
  if (const auto i = index_of(id)) {
    shared->states[*i].snoozed_until = now + std::chrono::duration_cast<Ticks>(std::chrono::minutes(minutes));
  }
  return {};
}

bool DetectorRegistry::active(const DetectorState& state, base::SteadyTime now) {
  return state.enabled && (!state.snoozed_until || now >= *state.snoozed_until);
}

void DetectorRegistry::purge_recent(Shared& shared, base::SteadyTime now) {
  while (!shared.recent_order.empty() &&
         std::max<std::int64_t>(age_seconds(now, shared.recent_order.front().first), 0) >= kRecentWindow.count()) {
    const auto& [at, key] = shared.recent_order.front();
    if (auto it = shared.recent.find(key); it != shared.recent.end() && it->second == at) shared.recent.erase(it);
    shared.recent_order.pop_front();
  }
}

bool DetectorRegistry::admit(Shared& shared, std::string_view id, const std::string& instance_key,
                             base::SteadyTime now) {
  auto it = shared.recent.find(std::pair<std::string_view, std::string_view>(id, instance_key));
  if (it != shared.recent.end() && age_seconds(now, it->second) < kRecentWindow.count()) return false;
  if (it != shared.recent.end()) {
    it->second = now;
  } else {
    it = shared.recent.emplace(RecentKey{std::string(id), instance_key}, now).first;
  }
  shared.recent_order.emplace_back(now, it->first);
  return true;
}

base::Result<std::vector<CaptureHit>> DetectorRegistry::detector_prefilter_match(const FocusContext& context,
                                                                                 std::string_view text) {
  auto shared = shared_.lock();
  if (shared.poisoned()) return base::fail(std::string(kRegistryPoisoned));
  const base::SteadyTime now = clock_.steady_now();
  purge_recent(*shared, now);
  std::vector<CaptureHit> out;
  for (std::size_t i = 0; i < detectors_.size(); ++i) {
    const Detector& detector = *detectors_[i];
    const std::optional<Prefilter>& prefilter = prefilters_[i];
    if (!prefilter || prefilter->patterns.empty() || !active(shared->states[i], now)) continue;
    if (!prefilter->matches(text)) continue;
    std::optional<Suggestion> raised = detector.evaluate_capture(context, text);
    if (!raised || !admit(*shared, detector.id(), raised->instance_key, now)) continue;
    out.push_back(CaptureHit{std::move(*raised), std::string(detector.id())});
  }
  return out;
}

base::Result<std::vector<Suggestion>> DetectorRegistry::evaluate_focus(const FocusContext& context) {
  auto shared = shared_.lock();
  if (shared.poisoned()) return base::fail(std::string(kRegistryPoisoned));
  const base::SteadyTime now = clock_.steady_now();
  purge_recent(*shared, now);
  std::vector<Suggestion> out;
  for (std::size_t i = 0; i < detectors_.size(); ++i) {
    const Detector& detector = *detectors_[i];
    if (!active(shared->states[i], now)) continue;
    std::optional<Suggestion> raised = detector.evaluate_focus(context);
    if (!raised || !admit(*shared, detector.id(), raised->instance_key, now)) continue;
    out.push_back(std::move(*raised));
  }
  return out;
}

std::vector<inbound::DetectorHit> DetectorRegistry::prefilter_match(const inbound::DetectorContext& context,
                                                                    std::string_view text) {
  auto hits = detector_prefilter_match(focus_context_of(context), text);
  if (!hits) {
    log::warn(kRegistryTarget, kRegistryPoisoned);
    return {};
  }
  std::vector<inbound::DetectorHit> out;
  out.reserve(hits->size());
  for (CaptureHit& hit : *hits) {
    out.push_back(inbound::DetectorHit{std::move(hit.detector_id), std::move(hit.suggestion.instance_key),
                                       std::move(hit.suggestion.title)});
  }
  return out;
}

std::int64_t age_seconds(base::SteadyTime now, base::SteadyTime then) {
  return std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
}

FocusContext focus_context_of(const inbound::DetectorContext& context) {
  return FocusContext{context.app_name, context.window_title, context.page_address, context.other_flag,
                      context.speech_model_installed};
}

}  // namespace vantlecor::detector
