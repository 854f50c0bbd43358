// The plan for running local language models on this machine: whether it can, which model
// tier, which server build, how much of the model goes on the GPU, threads, context and the
// expected speed, with the reasons in plain sentences. A pure function of its inputs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "hardware/profile.h"

namespace vantlecor::hardware {

enum class ModelTier { None, Lite, Standard, StandardFast, Quality };
enum class InferenceBackend { Cpu, Vulkan };

// The variant names: "None", "Lite", ..., "Cpu", "Vulkan".
std::string_view model_tier_name(ModelTier tier);
std::string_view inference_backend_name(InferenceBackend backend);

inline constexpr std::uint32_t kAllGpuLayers = 999;

struct ModelRecommendation {
  bool cloud_only = false;
  InferenceBackend backend = InferenceBackend::Cpu;
  ModelTier model = ModelTier::None;
  std::uint32_t gpu_layers = 0;     // 0, a partial count from 4 up, or kAllGpuLayers
  std::uint32_t threads = 0;        // decoding
  std::uint32_t threads_batch = 0;  // prompt processing
  std::uint32_t context_size = 0;   // tokens; 0 when cloud only
  std::uint32_t estimated_decode_tok_per_sec = 0;
  std::vector<std::string> reasoning;  // in the order the choices were made

  bool operator==(const ModelRecommendation&) const = default;

  // The hardware report's form: the fields above in this order, enumerations by name.
  base::OrderedJson to_json() const;
};

// `gpu_measured_slower`: the local model server was measured decoding faster without GPU
// offload on this machine.
ModelRecommendation recommend_model_tier(const HardwareProfile& profile, bool gpu_measured_slower);

}  // namespace vantlecor::hardware
