// What the program knows of the machine it runs on, as the model planning and the hardware
// report read it. Plain values; immutable once made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hardware.h"

namespace vantlecor::hardware {

// One graphics adapter of the profile.
struct GpuInfo {
  std::string name;
  std::uint32_t vendor_id = 0;
  std::uint32_t dedicated_vram_mb = 0;
  std::uint32_t shared_system_memory_mb = 0;
  bool is_discrete = false;
};

struct HardwareProfile {
  std::uint32_t total_ram_mb = 0;  // 0 when the memory query failed
  std::uint32_t cpu_physical_cores = 0;
  std::uint32_t cpu_logical_cores = 0;
  bool cpu_has_avx2 = false;
  bool cpu_has_avx512 = false;
  std::vector<GpuInfo> gpus;  // in enumeration order, software adapters included
  bool vulkan_loader_present = false;
  // The largest dedicated memory among the discrete GPUs; 0 when there is none.
  std::uint32_t primary_gpu_vram_mb = 0;
};

// The profile of the machine `probe` reads, with `adapters` as its graphics (each with the
// discrete verdict); byte counts become whole MiB, saturating at 4294967295. Physical cores the
// probe cannot count are taken to be the logical ones. Logs "hardware profile probed".
HardwareProfile probe_hardware_profile(const std::vector<platform::GpuAdapter>& adapters,
                                       platform::HardwareProbe& probe);

// The program's profile: probed on the first call (later callers wait for it) from the system's
// probe and the process's adapter list, then the same shared value for every caller, read from
// any thread without locking. Never fails.
const HardwareProfile& hardware_profile();

}  // namespace vantlecor::hardware
