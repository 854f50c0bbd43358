#include "platform/hardware.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/log.h"
#include "base/text.h"

namespace vantlecor::platform {

namespace {

constexpr std::string_view kGpuTarget = "vantlecor_desktop_lib::hardware::gpu";
constexpr std::array<std::string_view, 5> kIntegratedNames = {"uhd graphics", "iris xe", "iris plus", "iris pro",
                                                              "hd graphics"};
constexpr std::uint64_t kMinDiscreteMemory = 268435456;              // 256 MiB
constexpr std::uint64_t kApuCarveOutLimit = std::uint64_t{4} << 30;  // 4 GiB

}  // namespace

bool is_discrete_gpu(const GpuAdapter& adapter, std::uint64_t system_memory) {
  if (adapter.is_software) return false;
  const std::string name = base::ascii_lower(adapter.name);
  for (std::string_view pattern : kIntegratedNames) {
    if (name.find(pattern) != std::string::npos) return false;
  }
  if (name.find("radeon graphics") != std::string::npos && name.find("rx ") == std::string::npos &&
      name.find(" pro ") == std::string::npos) {
    return false;
  }
  const std::uint64_t vram = adapter.dedicated_video_memory;
  if (adapter.vendor_id == kVendorAmd) {
    if (vram == 0) return false;
    if (vram <= kApuCarveOutLimit && system_memory >= 4 * vram) return false;
  }
  if (adapter.vendor_id == kVendorNvidia) return true;
  return vram >= kMinDiscreteMemory;
}

bool any_discrete_gpu(const std::vector<GpuAdapter>& adapters, std::uint64_t system_memory) {
  const bool found = std::any_of(adapters.begin(), adapters.end(),
                                 [&](const GpuAdapter& a) { return is_discrete_gpu(a, system_memory); });
  log::info(kGpuTarget, "GPU detection complete", {log::display("has_discrete_gpu", found)});
  return found;
}

const std::vector<GpuAdapter>& GpuInventory::adapters() {
  std::call_once(adapters_once_, [this] {
    if (probe_) adapters_ = probe_->adapters();
  });
  return adapters_;
}

bool GpuInventory::has_discrete_gpu() {
  std::call_once(verdict_once_, [this] {
    const auto& listed = adapters();
    discrete_ = any_discrete_gpu(listed, probe_ ? probe_->system_memory() : 0);
  });
  return discrete_;
}

}  // namespace vantlecor::platform
