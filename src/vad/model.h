// The Silero voice-activity model on our inference engine: loading it, and running one
// 512-sample window with the recurrent state carried.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "base/poison_lock.h"
#include "base/result.h"
#include "onnx/model.h"

namespace vantlecor::vad {

inline constexpr std::string_view kTarget = "vantlecor_desktop_lib::vad::lazy";
inline constexpr std::size_t kWindowSamples = 512;  // 32 ms at 16 kHz
inline constexpr std::size_t kStateValues = 256;    // [2, 1, 128]

// One mutex around the engine's session of the model; its holder runs one window at a time.
struct VadModel {
  explicit VadModel(onnx::Model model) : session(std::move(model)) {}
  base::Poisonable<onnx::Model> session;
};

// The model at `path` on one thread; the error is "failed to load Silero VAD model from
// <path>: <engine's text>".
base::Result<onnx::Model> load_vad_session(const std::filesystem::path& path);

// Runs one window (exactly kWindowSamples) from `state` (kStateValues), replaces `state` with
// the model's "stateN" and gives the window's speech probability (0 when "output" is empty).
base::Result<float> run_vad_window(onnx::Model& session, std::span<const float> window, std::vector<float>& state);

}  // namespace vantlecor::vad
