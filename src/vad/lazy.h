// Voice-activity detection: is anybody speaking in a stretch of 16 kHz mono audio? The Silero
// model is loaded once, on first use or by the pre-warm thread, and kept for the program's
// life. Every failure (no file, a failed load, a failed run) gives no verdict, so callers let
// the audio through ungated. Logs to "vantlecor_desktop_lib::vad::lazy".
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "base/poison_lock.h"
#include "base/result.h"
#include "base/task.h"
#include "vad/model.h"

namespace vantlecor::vad {

// One per program, shared. `slot` guards the loaded model: empty until the first successful
// load, then filled for good. Lock order: `slot`, then the model's session lock.
struct LazyVad {
  explicit LazyVad(std::filesystem::path path) : model_path(std::move(path)) {}
  const std::filesystem::path model_path;
  base::Poisonable<std::optional<VadModel>> slot;
};

// True when the model file's metadata can be read. Neither waits nor loads.
bool vad_wait_ready(const LazyVad& vad);

// Loads the model into the slot when it is empty. Blocking.
base::Status vad_ensure_loaded(LazyVad& vad);

// True (speech), false (no speech) or none (no verdict) for `samples`: speech when at least
// max(1, min_speech_ms / 32) windows of 512 samples reach probability 0.5. Blocking; calls
// are served one at a time.
std::optional<bool> vad_speech_probability(LazyVad& vad, std::span<const float> samples, std::uint32_t min_speech_ms);

// Loads the model early when its file is there; a failure is logged ("VAD: pre-warm failed").
void vad_prewarm(std::shared_ptr<LazyVad> vad);

// vad_prewarm on an owned thread of its own (a stop waits for the load to end).
base::OwnedTask start_vad_prewarm(std::shared_ptr<LazyVad> vad);

}  // namespace vantlecor::vad
