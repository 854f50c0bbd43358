#include "vad/lazy.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "base/log.h"

namespace vantlecor::vad {

bool vad_wait_ready(const LazyVad& vad) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::status(vad.model_path, ec));
}

base::Status vad_ensure_loaded(LazyVad& vad) {
  auto slot = vad.slot.lock();
  if (slot.poisoned()) return base::fail(base::poisoned_error("VAD lock poisoned: "));
  if (slot->has_value()) return {};
  log::info(kTarget, "loading Silero VAD model", {log::text("model_path", vad.model_path.string())});
  auto session = VTRY(load_vad_session(vad.model_path));
  slot->emplace(std::move(session));
  log::info(kTarget, "Silero VAD model loaded");
  return {};
}

namespace {

// The probability of each window of `samples`, the last one zero-padded, the state carried
// from zeros.
base::Result<std::vector<float>> vad_window_probabilities(VadModel& model, std::span<const float> samples) {
  auto session = model.session.lock();
  if (session.poisoned()) return base::fail(base::poisoned_error("VAD session lock poisoned: "));
  std::vector<float> state(kStateValues, 0.0f);
  std::vector<float> probabilities;
  probabilities.reserve(samples.size() / kWindowSamples + 1);
  std::vector<float> window(kWindowSamples);
  for (std::size_t start = 0; start < samples.size(); start += kWindowSamples) {
    const std::size_t n = std::min(kWindowSamples, samples.size() - start);
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(start), n, window.begin());
    std::fill(window.begin() + static_cast<std::ptrdiff_t>(n), window.end(), 0.0f);
    const float p = VTRY(run_vad_window(*session, window, state));
    probabilities.push_back(p);
  }
  return probabilities;
}

bool vad_verdict(const std::vector<float>& probabilities, std::uint32_t min_speech_ms) {
  // A probability that is not a number fails the comparison, so it does not count.
  const auto speech = std::count_if(probabilities.begin(), probabilities.end(), [](float p) { return p >= 0.5f; });
  const std::uint32_t required = std::max<std::uint32_t>(1, min_speech_ms / 32);
  return static_cast<std::uint64_t>(speech) >= required;
}

}  // namespace

std::optional<bool> vad_speech_probability(LazyVad& vad, std::span<const float> samples, std::uint32_t min_speech_ms) {
  if (!vad_wait_ready(vad)) return std::nullopt;
  if (auto loaded = vad_ensure_loaded(vad); !loaded) {
    log::warn(kTarget, "VAD: model load failed — failing open (no gate)", {log::text("error", loaded.error().message)});
    return std::nullopt;
  }
  auto slot = vad.slot.lock();
  if (slot.poisoned() || !slot->has_value()) return std::nullopt;
  if (samples.empty()) return false;
  auto probabilities = vad_window_probabilities(**slot, samples);
  if (!probabilities) {
    log::warn(kTarget, "VAD: inference failed — failing open (no gate)",
              {log::text("error", probabilities.error().message)});
    return std::nullopt;
  }
  return vad_verdict(*probabilities, min_speech_ms);
}

void vad_prewarm(std::shared_ptr<LazyVad> vad) {
  if (!vad_wait_ready(*vad)) return;
  if (auto loaded = vad_ensure_loaded(*vad); !loaded) {
    log::warn(kTarget, "VAD: pre-warm failed", {log::text("error", loaded.error().message)});
  }
}

base::OwnedTask start_vad_prewarm(std::shared_ptr<LazyVad> vad) {
  return base::OwnedTask("vad-prewarm",
                         [vad = std::move(vad)](std::stop_token) mutable { vad_prewarm(std::move(vad)); });
}

}  // namespace vantlecor::vad
