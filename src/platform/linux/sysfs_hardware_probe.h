// The graphics adapters as Linux lists them: the DRM cards in sysfs (`class/drm` under a root
// that tests point at a fake tree), named from the PCI id database.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/hardware.h"

namespace vantlecor::platform::linux_backend {

// The installed memory in bytes from a meminfo file's "MemTotal:" line (in kB); 0 when the
// file or the line cannot be read.
std::uint64_t meminfo_total_bytes(const std::filesystem::path& meminfo);

// Each `cardN` of <root>/class/drm is one adapter: its PCI vendor (`device/vendor`), its name
// from pci.ids for the vendor and device ids, and `device/mem_info_vram_total` (and
// `mem_info_gtt_total` as shared memory) where the driver gives them, else 0. A card whose
// device is not on the PCI bus (`device/subsystem` is not "pci") is a software adapter, named
// after its driver. Connectors (`card0-HDMI-A-1`) and render nodes are not adapters.
//
// The processors are those of <root>/devices/system/cpu/online; the physical cores are the
// distinct (package, die, core) triples of their `topology` folders, 0 when one cannot be read.
// The vector extensions are this processor's own, whatever the root.
// Keeps no state of its own: any thread may call it (the id database has its own lock).
class SysfsHardwareProbe final : public HardwareProbe {
 public:
  // `system_memory` answers the installed memory; none: /proc/meminfo's. `vulkan_library`
  // is the loader's file name as the dynamic linker looks it up.
  explicit SysfsHardwareProbe(std::filesystem::path sys_root = "/sys",
                              std::function<std::uint64_t()> system_memory = {},
                              std::string vulkan_library = "libvulkan.so.1");
  std::vector<GpuAdapter> adapters() override;
  std::uint64_t system_memory() override;
  CpuInfo cpu() override;
  bool vulkan_loader_present() override;

 private:
  std::filesystem::path root_;
  std::function<std::uint64_t()> system_memory_;
  std::string vulkan_library_;
};

}  // namespace vantlecor::platform::linux_backend
