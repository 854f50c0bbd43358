#include "hardware/recommend.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace vantlecor::hardware {
namespace {

// What a tier's model needs and gives on this kind of machine.
struct TierTraits {
  std::uint32_t max_layers;
  std::uint32_t mb_per_layer;     // memory per layer offloaded to the GPU
  float gpu_all_tok_per_sec;      // every layer offloaded
  float gpu_none_tok_per_sec;     // GPU build, no layer offloaded
  std::uint32_t cpu_tok_per_sec;  // CPU build with AVX2
};

TierTraits tier_traits(ModelTier tier) {
  switch (tier) {
    case ModelTier::Lite: return {24, 45, 80, 16, 18};
    case ModelTier::Standard: return {32, 70, 45, 10, 11};
    case ModelTier::StandardFast: return {32, 65, 45, 12, 13};
    case ModelTier::Quality: return {32, 135, 22, 5, 5};
    case ModelTier::None: break;
  }
  return {0, 0, 0, 0, 0};
}

constexpr std::uint32_t kMinLocalRamMb = 6000;
constexpr std::uint32_t kOffloadReserveMb = 1500;
constexpr std::uint32_t kMinPartialLayers = 4;

constexpr std::string_view kTooLittleRam = "Only {} GB RAM detected \u2014 local models need at least 6 GB.";
constexpr std::string_view kCloudFallback = "Falling back to cloud inference (Groq).";
constexpr std::string_view kVulkanGpu = "Vulkan-capable GPU detected ({}).";
constexpr std::string_view kGpuWithoutLoader =
    "GPU detected but no Vulkan loader \u2014 running on CPU build. Updating GPU drivers may unlock GPU "
    "acceleration.";
constexpr std::string_view kNoGpu = "No GPU detected \u2014 running on CPU build.";
constexpr std::string_view kLiteHeadroom =
    "{} GB RAM \u2014 using the Lite (1.7B) model to leave headroom for other apps.";
constexpr std::string_view kLiteLowRam = "Low RAM \u2014 using the Lite (1.7B) model.";
constexpr std::string_view kQuality = "{} GB RAM + {} GB VRAM \u2014 eligible for the 8B Quality model.";
constexpr std::string_view kStandard = "Using the standard Qwen3 4B model.";
constexpr std::string_view kMeasuredSlower =
    "GPU offload measured slower than CPU on this machine \u2014 using Q4_0 quantization, which is faster on "
    "the CPU path.";
constexpr std::string_view kCpuOnlyBuild = "CPU-only build \u2014 using Q4_0 quantization for ~20% faster decode.";
constexpr std::string_view kNoDiscreteGpu =
    "No discrete GPU \u2014 using Q4_0 quantization, which is faster on the CPU path this machine will "
    "actually use.";
constexpr std::string_view kNoBudget =
    "GPU has no usable memory budget \u2014 running Vulkan compute with weights in RAM.";
constexpr std::string_view kFullOffload = "Full GPU offload ({} layers) \u2014 model fits entirely in VRAM.";
constexpr std::string_view kPartialOffload = "Partial GPU offload: {} / {} layers fit in available VRAM.";
constexpr std::string_view kTooTight =
    "VRAM too tight for meaningful offload \u2014 running Vulkan compute, weights in RAM.";
constexpr std::string_view kThreads =
    "Threads tuned to {} decode / {} prefill (you have {} physical / {} logical cores).";

// A float as an unsigned count: toward zero, negatives (and NaN) 0, saturating at the top.
std::uint32_t saturating_u32(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

std::uint32_t estimated_speed(ModelTier tier, InferenceBackend backend, std::uint32_t gpu_layers, bool avx2) {
  const auto traits = tier_traits(tier);
  if (backend == InferenceBackend::Cpu) {
    if (avx2) return traits.cpu_tok_per_sec;
    return saturating_u32(static_cast<float>(traits.cpu_tok_per_sec) * 0.7f);
  }
  if (gpu_layers == kAllGpuLayers) return saturating_u32(traits.gpu_all_tok_per_sec);
  if (gpu_layers == 0) return saturating_u32(traits.gpu_none_tok_per_sec);
  const float layers = static_cast<float>(gpu_layers);
  const float share = tier == ModelTier::Lite ? layers / 24.0f : layers * 0.03125f;
  const float gained = (traits.gpu_all_tok_per_sec - traits.gpu_none_tok_per_sec) * share;
  return saturating_u32(traits.gpu_none_tok_per_sec + gained);
}

}  // namespace

std::string_view model_tier_name(ModelTier tier) {
  switch (tier) {
    case ModelTier::None: return "None";
    case ModelTier::Lite: return "Lite";
    case ModelTier::Standard: return "Standard";
    case ModelTier::StandardFast: return "StandardFast";
    case ModelTier::Quality: return "Quality";
  }
  return "None";
}

std::string_view inference_backend_name(InferenceBackend backend) {
  return backend == InferenceBackend::Vulkan ? "Vulkan" : "Cpu";
}

base::OrderedJson ModelRecommendation::to_json() const {
  base::OrderedJson out;
  out["cloud_only"] = cloud_only;
  out["backend"] = inference_backend_name(backend);
  out["model"] = model_tier_name(model);
  out["gpu_layers"] = gpu_layers;
  out["threads"] = threads;
  out["threads_batch"] = threads_batch;
  out["context_size"] = context_size;
  out["estimated_decode_tok_per_sec"] = estimated_decode_tok_per_sec;
  out["reasoning"] = reasoning;
  return out;
}

ModelRecommendation recommend_model_tier(const HardwareProfile& profile, bool gpu_measured_slower) {
  ModelRecommendation rec;
  const std::uint32_t ram = profile.total_ram_mb;
  const std::uint32_t ram_gb = ram / 1024;
  const std::uint32_t physical = profile.cpu_physical_cores;
  rec.threads = std::clamp<std::uint32_t>(physical < 2 ? 0 : physical - 2, 4, 8);
  rec.threads_batch = std::clamp<std::uint32_t>(profile.cpu_logical_cores, 4, 16);

  if (ram < kMinLocalRamMb) {
    rec.cloud_only = true;
    rec.reasoning.push_back(fmt::format(fmt::runtime(kTooLittleRam), ram_gb));
    rec.reasoning.emplace_back(kCloudFallback);
    return rec;
  }

  const auto& gpus = profile.gpus;
  const bool any_discrete = std::any_of(gpus.begin(), gpus.end(), [](const GpuInfo& g) { return g.is_discrete; });
  if (profile.vulkan_loader_present && !gpus.empty()) {
    rec.backend = InferenceBackend::Vulkan;
    const auto named = std::find_if(gpus.begin(), gpus.end(), [](const GpuInfo& g) { return g.is_discrete; });
    rec.reasoning.push_back(
        fmt::format(fmt::runtime(kVulkanGpu), named != gpus.end() ? named->name : gpus.front().name));
  } else if (!gpus.empty()) {
    rec.reasoning.emplace_back(kGpuWithoutLoader);
  } else {
    rec.reasoning.emplace_back(kNoGpu);
  }
  const bool vulkan = rec.backend == InferenceBackend::Vulkan;

  if (ram < 8000) {
    rec.model = ModelTier::Lite;
    rec.reasoning.push_back(fmt::format(fmt::runtime(kLiteHeadroom), ram_gb));
  } else if (ram < 12000) {
    rec.model = ModelTier::Lite;
    rec.reasoning.emplace_back(kLiteLowRam);
  } else if (ram >= 24000 && profile.primary_gpu_vram_mb >= 8000) {
    rec.model = ModelTier::Quality;
    rec.reasoning.push_back(fmt::format(fmt::runtime(kQuality), ram_gb, profile.primary_gpu_vram_mb / 1024));
  } else if (vulkan && !gpu_measured_slower && any_discrete) {
    rec.model = ModelTier::Standard;
    rec.reasoning.emplace_back(kStandard);
  } else if (vulkan && gpu_measured_slower) {
    rec.model = ModelTier::StandardFast;
    rec.reasoning.emplace_back(kMeasuredSlower);
  } else if (any_discrete) {
    rec.model = ModelTier::StandardFast;
    rec.reasoning.emplace_back(kCpuOnlyBuild);
  } else {
    rec.model = ModelTier::StandardFast;
    rec.reasoning.emplace_back(kNoDiscreteGpu);
  }

  if (vulkan) {
    const auto traits = tier_traits(rec.model);
    std::uint32_t budget = profile.primary_gpu_vram_mb;
    if (budget == 0) {
      std::uint32_t largest_shared = 0;
      for (const auto& g : gpus) largest_shared = std::max(largest_shared, g.shared_system_memory_mb);
      budget = std::min<std::uint32_t>(ram < 4000 ? 0 : ram - 4000, largest_shared / 4);
    }
    if (budget <= kOffloadReserveMb) {
      rec.reasoning.emplace_back(kNoBudget);
    } else {
      const std::uint32_t fit = (budget - kOffloadReserveMb) / traits.mb_per_layer;
      if (fit >= traits.max_layers) {
        rec.gpu_layers = kAllGpuLayers;
        rec.reasoning.push_back(fmt::format(fmt::runtime(kFullOffload), traits.max_layers));
      } else if (fit >= kMinPartialLayers) {
        rec.gpu_layers = fit;
        rec.reasoning.push_back(fmt::format(fmt::runtime(kPartialOffload), fit, traits.max_layers));
      } else {
        rec.reasoning.emplace_back(kTooTight);
      }
    }
  }

  rec.reasoning.push_back(
      fmt::format(fmt::runtime(kThreads), rec.threads, rec.threads_batch, physical, profile.cpu_logical_cores));
  rec.context_size = ram < 12000 ? 2048 : ram < 24000 ? 4096 : 8192;
  rec.estimated_decode_tok_per_sec = estimated_speed(rec.model, rec.backend, rec.gpu_layers, profile.cpu_has_avx2);
  return rec;
}

}  // namespace vantlecor::hardware
