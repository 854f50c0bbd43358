// What the program knows of the machine's graphics: the adapters a `HardwareProbe` lists
// (sysfs on Linux, a fake in tests) and the verdict whether one of them is a discrete GPU,
// worked out once per process.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantlecor::platform {

inline constexpr std::uint32_t kVendorNvidia = 0x10DE;
inline constexpr std::uint32_t kVendorAmd = 0x1002;

struct GpuAdapter {
  std::string name;
  std::uint64_t dedicated_video_memory = 0;  // bytes; 0 when the driver does not say
  std::uint64_t shared_system_memory = 0;    // bytes
  std::uint32_t vendor_id = 0;               // PCI vendor
  bool is_software = false;                  // no PCI device behind it
};

struct CpuInfo {
  std::uint32_t physical_cores = 0;  // 0 when the topology cannot be read
  std::uint32_t logical_cores = 0;   // processors online
  bool avx2 = false;
  bool avx512f = false;
};

class HardwareProbe {
 public:
  virtual ~HardwareProbe() = default;
  // Every adapter, in enumeration order; empty when none can be listed.
  virtual std::vector<GpuAdapter> adapters() = 0;
  // Installed memory in bytes; 0 when unknown.
  virtual std::uint64_t system_memory() = 0;
  virtual CpuInfo cpu() = 0;
  // Whether the Vulkan loader library can be loaded.
  virtual bool vulkan_loader_present() = 0;
};

// Whether `adapter` is a dedicated GPU, on a machine with `system_memory` bytes of memory:
// a software adapter is not; names of integrated graphics ("uhd graphics", "iris xe", ...,
// and "radeon graphics" without "rx " or " pro ") are not; an AMD adapter with no dedicated
// memory, or with at most 4 GiB while the system has at least four times as much, is an
// integrated one carving its memory out of system memory (a heuristic: Linux names AMD APUs
// by their chip, not "Radeon Graphics"); NVIDIA is discrete whatever its memory; any other
// adapter is discrete from 256 MiB of dedicated memory.
bool is_discrete_gpu(const GpuAdapter& adapter, std::uint64_t system_memory);

// True when any of `adapters` is discrete (the scan stops at the first); logged once per call.
bool any_discrete_gpu(const std::vector<GpuAdapter>& adapters, std::uint64_t system_memory);

// One probe's adapter list and discrete verdict, each worked out on its first read under a
// once-only guard (concurrent first readers wait for the one computation) and the same for
// every later read; the list is read-only afterwards and shared by reference.
class GpuInventory {
 public:
  explicit GpuInventory(std::shared_ptr<HardwareProbe> probe) : probe_(std::move(probe)) {}
  const std::vector<GpuAdapter>& adapters();
  bool has_discrete_gpu();

 private:
  std::shared_ptr<HardwareProbe> probe_;
  std::once_flag adapters_once_;
  std::vector<GpuAdapter> adapters_;  // written once under adapters_once_
  std::once_flag verdict_once_;
  bool discrete_ = false;  // written once under verdict_once_
};

// The system's probe (sysfs at /sys on Linux); shared by the process-wide values.
HardwareProbe& system_hardware_probe();

// The process's own adapters and verdict, from the system's probe. Never fail: adapters that
// cannot be listed make an empty list and no discrete GPU.
const std::vector<GpuAdapter>& gpu_adapters();
bool has_discrete_gpu();

}  // namespace vantlecor::platform
