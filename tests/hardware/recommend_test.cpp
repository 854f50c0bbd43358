#include "hardware/recommend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantlecor::hardware {
namespace {

GpuInfo discrete(std::string name, std::uint32_t vram_mb) { return {std::move(name), 0x10DE, vram_mb, 16000, true}; }
GpuInfo integrated(std::string name, std::uint32_t shared_mb) { return {std::move(name), 0x8086, 0, shared_mb, false}; }

// A machine: memory, cores, AVX2, adapters and loader; the primary VRAM is worked out from
// the adapters as the profile does.
HardwareProfile machine(std::uint32_t ram_mb, std::vector<GpuInfo> gpus = {}, bool loader = true,
                        std::uint32_t physical = 8, std::uint32_t logical = 16, bool avx2 = true) {
  HardwareProfile p;
  p.total_ram_mb = ram_mb;
  p.cpu_physical_cores = physical;
  p.cpu_logical_cores = logical;
  p.cpu_has_avx2 = avx2;
  p.vulkan_loader_present = loader;
  for (const auto& g : gpus)
    if (g.is_discrete) p.primary_gpu_vram_mb = std::max(p.primary_gpu_vram_mb, g.dedicated_vram_mb);
  p.gpus = std::move(gpus);
  return p;
}

const std::string kThreads8x16 = "Threads tuned to 6 decode / 16 prefill (you have 8 physical / 16 logical cores).";
const std::string kLowRam = "Low RAM \u2014 using the Lite (1.7B) model.";
const std::string kNoGpu = "No GPU detected \u2014 running on CPU build.";
const std::string kNoDiscrete =
    "No discrete GPU \u2014 using Q4_0 quantization, which is faster on the CPU path this machine will actually "
    "use.";
const std::string kStandard = "Using the standard Qwen3 4B model.";
const std::string kFull32 = "Full GPU offload (32 layers) \u2014 model fits entirely in VRAM.";
const std::string kTight = "VRAM too tight for meaningful offload \u2014 running Vulkan compute, weights in RAM.";
const std::string kNoBudget = "GPU has no usable memory budget \u2014 running Vulkan compute with weights in RAM.";
const std::string kNoLoader =
    "GPU detected but no Vulkan loader \u2014 running on CPU build. Updating GPU drivers may unlock GPU acceleration.";
const std::string kCpuOnlyBuild = "CPU-only build \u2014 using Q4_0 quantization for ~20% faster decode.";

ModelRecommendation want(bool cloud_only, InferenceBackend backend, ModelTier model, std::uint32_t gpu_layers,
                         std::uint32_t threads, std::uint32_t threads_batch, std::uint32_t context_size,
                         std::uint32_t tok_per_sec, std::vector<std::string> reasoning) {
  return {cloud_only,    backend,      model,       gpu_layers,          threads,
          threads_batch, context_size, tok_per_sec, std::move(reasoning)};
}

std::string vulkan_gpu(const std::string& name) { return "Vulkan-capable GPU detected (" + name + ")."; }

TEST(ModelTier, PlansEachKindOfMachine) {
  using enum ModelTier;
  using B = InferenceBackend;
  struct Case {
    const char* name;
    HardwareProfile profile;
    bool measured_slower;
    ModelRecommendation want;
  };
  const auto rtx = discrete("RTX 4070", 12288);
  const Case cases[] = {
      {"5999 MiB: cloud only", machine(5999, {rtx}), false,
       want(true, B::Cpu, None, 0, 6, 16, 0, 0,
            {"Only 5 GB RAM detected \u2014 local models need at least 6 GB.",
             "Falling back to cloud inference (Groq)."})},
      {"failed memory query", machine(0), false,
       want(true, B::Cpu, None, 0, 6, 16, 0, 0,
            {"Only 0 GB RAM detected \u2014 local models need at least 6 GB.",
             "Falling back to cloud inference (Groq)."})},
      {"6000 MiB: Lite with headroom", machine(6000), false,
       want(false, B::Cpu, Lite, 0, 6, 16, 2048, 18,
            {kNoGpu, "5 GB RAM \u2014 using the Lite (1.7B) model to leave headroom for other apps.", kThreads8x16})},
      {"7999 MiB: Lite with headroom", machine(7999), false,
       want(false, B::Cpu, Lite, 0, 6, 16, 2048, 18,
            {kNoGpu, "7 GB RAM \u2014 using the Lite (1.7B) model to leave headroom for other apps.", kThreads8x16})},
      {"8000 MiB: Lite, low RAM", machine(8000), false,
       want(false, B::Cpu, Lite, 0, 6, 16, 2048, 18, {kNoGpu, kLowRam, kThreads8x16})},
      {"11999 MiB: Lite, low RAM, full offload", machine(11999, {rtx}), false,
       want(false, B::Vulkan, Lite, 999, 6, 16, 2048, 80,
            {vulkan_gpu("RTX 4070"), kLowRam, "Full GPU offload (24 layers) \u2014 model fits entirely in VRAM.",
             kThreads8x16})},
      {"12000 MiB: Standard", machine(12000, {rtx}), false,
       want(false, B::Vulkan, Standard, 999, 6, 16, 4096, 45,
            {vulkan_gpu("RTX 4070"), kStandard, kFull32, kThreads8x16})},
      {"16384 MiB, discrete 12288", machine(16384, {rtx}), false,
       want(false, B::Vulkan, Standard, 999, 6, 16, 4096, 45,
            {vulkan_gpu("RTX 4070"), kStandard, kFull32, kThreads8x16})},
      {"measured slower", machine(16384, {rtx}), true,
       want(false, B::Vulkan, StandardFast, 999, 6, 16, 4096, 45,
            {vulkan_gpu("RTX 4070"),
             "GPU offload measured slower than CPU on this machine \u2014 using Q4_0 quantization, which is faster on "
             "the "
             "CPU path.",
             kFull32, kThreads8x16})},
      {"23999 MiB with 8 GB VRAM: not yet Quality", machine(23999, {discrete("A", 8192)}), false,
       want(false, B::Vulkan, Standard, 999, 6, 16, 4096, 45, {vulkan_gpu("A"), kStandard, kFull32, kThreads8x16})},
      {"24000 MiB, 8000 MiB VRAM: Quality", machine(24000, {discrete("A", 8000)}), false,
       want(false, B::Vulkan, Quality, 999, 6, 16, 8192, 22,
            {vulkan_gpu("A"), "23 GB RAM + 7 GB VRAM \u2014 eligible for the 8B Quality model.", kFull32,
             kThreads8x16})},
      {"24576 MiB, 8192 MiB VRAM: Quality", machine(24576, {discrete("A", 8192)}), false,
       want(false, B::Vulkan, Quality, 999, 6, 16, 8192, 22,
            {vulkan_gpu("A"), "24 GB RAM + 8 GB VRAM \u2014 eligible for the 8B Quality model.", kFull32,
             kThreads8x16})},
      {"24576 MiB, 7999 MiB VRAM: Standard", machine(24576, {discrete("A", 7999)}), false,
       want(false, B::Vulkan, Standard, 999, 6, 16, 8192, 45, {vulkan_gpu("A"), kStandard, kFull32, kThreads8x16})},
      {"Quality without loader: CPU", machine(32768, {discrete("A", 8192)}, false), false,
       want(false, B::Cpu, Quality, 0, 6, 16, 8192, 5,
            {kNoLoader, "32 GB RAM + 8 GB VRAM \u2014 eligible for the 8B Quality model.", kThreads8x16})},
      {"loader, no GPU", machine(16000, {}, true), false,
       want(false, B::Cpu, StandardFast, 0, 6, 16, 4096, 13, {kNoGpu, kNoDiscrete, kThreads8x16})},
      {"discrete GPU, no loader", machine(16000, {rtx}, false), false,
       want(false, B::Cpu, StandardFast, 0, 6, 16, 4096, 13, {kNoLoader, kCpuOnlyBuild, kThreads8x16})},
      // The discrete GPU is named even when it is not listed first.
      {"Standard, budget 3500: partial 28", machine(16000, {integrated("iGPU", 8000), discrete("dGPU", 3500)}), false,
       want(false, B::Vulkan, Standard, 28, 6, 16, 4096, 40,
            {vulkan_gpu("dGPU"), kStandard, "Partial GPU offload: 28 / 32 layers fit in available VRAM.",
             kThreads8x16})},
      {"Lite, budget 1680: fit 4", machine(8000, {discrete("A", 1680)}), false,
       want(false, B::Vulkan, Lite, 4, 6, 16, 2048, 26,
            {vulkan_gpu("A"), kLowRam, "Partial GPU offload: 4 / 24 layers fit in available VRAM.", kThreads8x16})},
      {"Lite, budget 1679: fit 3", machine(8000, {discrete("A", 1679)}), false,
       want(false, B::Vulkan, Lite, 0, 6, 16, 2048, 16, {vulkan_gpu("A"), kLowRam, kTight, kThreads8x16})},
      {"budget 1500: none", machine(16000, {discrete("A", 1500)}), false,
       want(false, B::Vulkan, Standard, 0, 6, 16, 4096, 10, {vulkan_gpu("A"), kStandard, kNoBudget, kThreads8x16})},
      {"budget 1501: fit 0", machine(16000, {discrete("A", 1501)}), false,
       want(false, B::Vulkan, Standard, 0, 6, 16, 4096, 10, {vulkan_gpu("A"), kStandard, kTight, kThreads8x16})},
      // Integrated only: a quarter of the largest shared memory, at most RAM - 4000.
      {"integrated, shared 32000: budget 8000", machine(16000, {integrated("iGPU", 8000), integrated("iGPU2", 32000)}),
       false,
       want(false, B::Vulkan, StandardFast, 999, 6, 16, 4096, 45,
            {vulkan_gpu("iGPU"), kNoDiscrete, kFull32, kThreads8x16})},
      {"integrated, RAM caps the budget", machine(6500, {integrated("iGPU", 40000)}), false,
       want(false, B::Vulkan, Lite, 22, 6, 16, 2048, 74,
            {vulkan_gpu("iGPU"), "6 GB RAM \u2014 using the Lite (1.7B) model to leave headroom for other apps.",
             "Partial GPU offload: 22 / 24 layers fit in available VRAM.", kThreads8x16})},
      {"integrated, shared 8000: budget 2000, fit 7", machine(16000, {integrated("iGPU", 8000)}), false,
       want(false, B::Vulkan, StandardFast, 7, 6, 16, 4096, 19,
            {vulkan_gpu("iGPU"), kNoDiscrete, "Partial GPU offload: 7 / 32 layers fit in available VRAM.",
             kThreads8x16})},
      // No AVX2: 0.7 of the CPU speed, truncated.
      {"no AVX2, Lite", machine(8000, {}, false, 8, 16, false), false,
       want(false, B::Cpu, Lite, 0, 6, 16, 2048, 12, {kNoGpu, kLowRam, kThreads8x16})},
      {"no AVX2, StandardFast", machine(16000, {}, false, 8, 16, false), false,
       want(false, B::Cpu, StandardFast, 0, 6, 16, 4096, 9, {kNoGpu, kNoDiscrete, kThreads8x16})},
      {"no AVX2, Quality", machine(24576, {discrete("A", 8192)}, false, 8, 16, false), false,
       want(false, B::Cpu, Quality, 0, 6, 16, 8192, 3,
            {kNoLoader, "24 GB RAM + 8 GB VRAM \u2014 eligible for the 8B Quality model.", kThreads8x16})},
      // Core clamps.
      {"2 physical / 4 logical", machine(8000, {}, false, 2, 4), false,
       want(false, B::Cpu, Lite, 0, 4, 4, 2048, 18,
            {kNoGpu, kLowRam, "Threads tuned to 4 decode / 4 prefill (you have 2 physical / 4 logical cores)."})},
      {"16 physical / 32 logical", machine(8000, {}, false, 16, 32), false,
       want(false, B::Cpu, Lite, 0, 8, 16, 2048, 18,
            {kNoGpu, kLowRam, "Threads tuned to 8 decode / 16 prefill (you have 16 physical / 32 logical cores)."})},
      {"0 physical / 1 logical", machine(8000, {}, false, 0, 1), false,
       want(false, B::Cpu, Lite, 0, 4, 4, 2048, 18,
            {kNoGpu, kLowRam, "Threads tuned to 4 decode / 4 prefill (you have 0 physical / 1 logical cores)."})},
      {"7 physical / 9 logical", machine(8000, {}, false, 7, 9), false,
       want(false, B::Cpu, Lite, 0, 5, 9, 2048, 18,
            {kNoGpu, kLowRam, "Threads tuned to 5 decode / 9 prefill (you have 7 physical / 9 logical cores)."})},
  };
  for (const auto& c : cases) {
    const auto got = recommend_model_tier(c.profile, c.measured_slower);
    EXPECT_EQ(got.to_json(), c.want.to_json()) << c.name;
    EXPECT_EQ(got, recommend_model_tier(c.profile, c.measured_slower)) << c.name;
  }
}

TEST(ModelTier, SerialisesTheFieldsInOrderWithVariantNames) {
  const auto rec = recommend_model_tier(machine(16384, {discrete("RTX", 12288)}), true);
  EXPECT_EQ(base::compact(rec.to_json()),
            "{\"cloud_only\":false,\"backend\":\"Vulkan\",\"model\":\"StandardFast\",\"gpu_layers\":999,"
            "\"threads\":6,\"threads_batch\":16,\"context_size\":4096,\"estimated_decode_tok_per_sec\":45,"
            "\"reasoning\":[\"Vulkan-capable GPU detected (RTX).\",\"GPU offload measured slower than CPU on this "
            "machine \u2014 using Q4_0 quantization, which is faster on the CPU path.\",\"Full GPU offload (32 "
            "layers) \u2014 model fits entirely in VRAM.\",\"Threads tuned to 6 decode / 16 prefill (you have 8 "
            "physical / 16 logical cores).\"]}");
  EXPECT_EQ(model_tier_name(ModelTier::None), "None");
  EXPECT_EQ(inference_backend_name(InferenceBackend::Cpu), "Cpu");
}

}  // namespace
}  // namespace vantlecor::hardware
