#include "platform/hardware.h"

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

bool any_discrete_gpu(HardwareProbe& probe) {
  const std::uint64_t memory = probe.system_memory();
  bool found = false;
  for (const GpuAdapter& adapter : probe.adapters()) {
    if (is_discrete_gpu(adapter, memory)) {
      found = true;
      break;
    }
  }
  log::info(kGpuTarget, "GPU detection complete", {log::display("has_discrete_gpu", found)});
  return found;
}

bool DiscreteGpuFlag::get() {
  std::call_once(once_, [this] { value_ = probe_ && any_discrete_gpu(*probe_); });
  return value_;
}

}  // namespace vantlecor::platform
