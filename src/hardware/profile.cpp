#include "hardware/profile.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/log.h"

namespace vantlecor::hardware {

namespace {

constexpr std::string_view kProfileTarget = "vantlecor_desktop_lib::hardware::profile";

// Whole MiB of a byte count; 4294967295 when that does not fit 32 bits.
std::uint32_t mib_saturated(std::uint64_t bytes) {
  const std::uint64_t mib = bytes >> 20;
  return mib > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(mib);
}

void log_profile(const HardwareProfile& p) {
  std::string names;
  for (const auto& gpu : p.gpus) {
    if (!names.empty()) names += "; ";
    names += gpu.name;
  }
  log::info(kProfileTarget, "hardware profile probed",
            {log::display("total_ram_mb", p.total_ram_mb), log::display("cpu_physical_cores", p.cpu_physical_cores),
             log::display("cpu_logical_cores", p.cpu_logical_cores), log::display("cpu_has_avx2", p.cpu_has_avx2),
             log::display("cpu_has_avx512", p.cpu_has_avx512), log::display("gpu_count", p.gpus.size()),
             log::display("primary_gpu_vram_mb", p.primary_gpu_vram_mb),
             log::display("vulkan_loader_present", p.vulkan_loader_present), log::text("gpu_names", names)});
}

}  // namespace

HardwareProfile probe_hardware_profile(const std::vector<platform::GpuAdapter>& adapters,
                                       platform::HardwareProbe& probe) {
  HardwareProfile profile;
  const std::uint64_t memory = probe.system_memory();
  profile.total_ram_mb = mib_saturated(memory);
  const platform::CpuInfo cpu = probe.cpu();
  profile.cpu_logical_cores = cpu.logical_cores;
  profile.cpu_physical_cores = cpu.physical_cores != 0 ? cpu.physical_cores : cpu.logical_cores;
  profile.cpu_has_avx2 = cpu.avx2;
  profile.cpu_has_avx512 = cpu.avx512f;
  for (const auto& adapter : adapters) {
    GpuInfo gpu{adapter.name, adapter.vendor_id, mib_saturated(adapter.dedicated_video_memory),
                mib_saturated(adapter.shared_system_memory), platform::is_discrete_gpu(adapter, memory)};
    if (gpu.is_discrete) profile.primary_gpu_vram_mb = std::max(profile.primary_gpu_vram_mb, gpu.dedicated_vram_mb);
    profile.gpus.push_back(std::move(gpu));
  }
  profile.vulkan_loader_present = probe.vulkan_loader_present();
  log_profile(profile);
  return profile;
}

const HardwareProfile& hardware_profile() {
  // A function-local static: its first caller probes, concurrent first callers wait for it.
  static const HardwareProfile profile =
      probe_hardware_profile(platform::gpu_adapters(), platform::system_hardware_probe());
  return profile;
}

}  // namespace vantlecor::hardware
