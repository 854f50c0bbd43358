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

class HardwareProbe {
 public:
  virtual ~HardwareProbe() = default;
  // Every adapter, in enumeration order; empty when none can be listed.
  virtual std::vector<GpuAdapter> adapters() = 0;
  // Installed memory in bytes; 0 when unknown.
  virtual std::uint64_t system_memory() = 0;
};

// Whether `adapter` is a dedicated GPU, on a machine with `system_memory` bytes of memory:
// a software adapter is not; names of integrated graphics ("uhd graphics", "iris xe", ...,
// and "radeon graphics" without "rx " or " pro ") are not; an AMD adapter with no dedicated
// memory, or with at most 4 GiB while the system has at least four times as much, is an
// integrated one carving its memory out of system memory (a heuristic: Linux names AMD APUs
// by their chip, not "Radeon Graphics"); NVIDIA is discrete whatever its memory; any other
// adapter is discrete from 256 MiB of dedicated memory.
bool is_discrete_gpu(const GpuAdapter& adapter, std::uint64_t system_memory);

// True when any adapter the probe lists is discrete.
bool any_discrete_gpu(HardwareProbe& probe);

// The discrete verdict of one probe, computed on the first read under a once-only guard
// (concurrent first readers wait for the one computation) and the same for every later read.
class DiscreteGpuFlag {
 public:
  explicit DiscreteGpuFlag(std::shared_ptr<HardwareProbe> probe) : probe_(std::move(probe)) {}
  bool get();

 private:
  std::shared_ptr<HardwareProbe> probe_;
  std::once_flag once_;
  bool value_ = false;  // written once under once_
};

// The process's verdict, from the system's own adapters (the sysfs probe at /sys).
bool discrete_gpu_flag();

}  // namespace vantlecor::platform
