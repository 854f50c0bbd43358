#include "platform/linux/sysfs_hardware_probe.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include <fmt/format.h>

#include "base/log.h"
#include "platform/linux/pci_names.h"
#include "platform/linux/sysfs_attribute.h"

namespace vantlecor::platform::linux_backend {

namespace {

constexpr std::string_view kProbeTarget = "vantlecor_desktop_lib::hardware::gpu";

bool is_drm_card_name(const std::string& name) {
  if (!name.starts_with("card") || name.size() == 4) return false;
  return std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The last part of the path a link points at ("pci" for .../bus/pci); empty when none.
std::string drm_link_leaf(const std::filesystem::path& link) {
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::read_symlink(link, ec);
  if (ec) return {};
  return target.filename().string();
}

}  // namespace

SysfsHardwareProbe::SysfsHardwareProbe(std::filesystem::path sys_root, std::function<std::uint64_t()> system_memory)
    : root_(std::move(sys_root)), system_memory_(std::move(system_memory)) {}

std::uint64_t SysfsHardwareProbe::system_memory() {
  if (system_memory_) return system_memory_();
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

std::vector<GpuAdapter> SysfsHardwareProbe::adapters() {
  const std::filesystem::path drm = root_ / "class" / "drm";
  std::error_code ec;
  std::vector<std::filesystem::path> cards;
  for (std::filesystem::directory_iterator it(drm, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_drm_card_name(it->path().filename().string())) cards.push_back(it->path());
  }
  if (ec) {
    log::warn(kProbeTarget, "DRM card enumeration failed; treating as no GPU", {log::text("error", ec.message())});
    return {};
  }
  // card0, card1, ..., card10 in number order.
  std::sort(cards.begin(), cards.end(), [](const auto& a, const auto& b) {
    const std::string x = a.filename().string(), y = b.filename().string();
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  });

  std::vector<GpuAdapter> adapters;
  for (const auto& card : cards) {
    const std::filesystem::path device = card / "device";
    GpuAdapter adapter;
    adapter.is_software = drm_link_leaf(device / "subsystem") != "pci";
    adapter.vendor_id = static_cast<std::uint32_t>(sysfs_number(device / "vendor").value_or(0));
    adapter.dedicated_video_memory = sysfs_number(device / "mem_info_vram_total").value_or(0);
    adapter.shared_system_memory = sysfs_number(device / "mem_info_gtt_total").value_or(0);
    if (adapter.is_software) {
      const std::string driver = drm_link_leaf(device / "driver");
      adapter.name = driver.empty() ? card.filename().string() : driver;
    } else {
      const auto device_id = static_cast<std::uint16_t>(sysfs_number(device / "device").value_or(0));
      adapter.name = pci_device_name(static_cast<std::uint16_t>(adapter.vendor_id), device_id);
    }
    adapters.push_back(std::move(adapter));
  }
  std::string listed;
  const std::uint64_t memory = system_memory();
  for (const auto& a : adapters) {
    if (!listed.empty()) listed += "; ";
    listed += fmt::format("{} (vendor {:#06x}, {} MiB, discrete {})", a.name, a.vendor_id,
                          a.dedicated_video_memory >> 20, is_discrete_gpu(a, memory));
  }
  log::info(kProbeTarget, "DRM adapter enumeration complete",
            {log::display("count", adapters.size()), log::text("adapters", listed)});
  return adapters;
}

}  // namespace vantlecor::platform::linux_backend

namespace vantlecor::platform {

namespace {

GpuInventory& process_gpu_inventory() {
  static GpuInventory inventory(std::make_shared<linux_backend::SysfsHardwareProbe>());
  return inventory;
}

}  // namespace

const std::vector<GpuAdapter>& gpu_adapters() { return process_gpu_inventory().adapters(); }

bool has_discrete_gpu() { return process_gpu_inventory().has_discrete_gpu(); }

}  // namespace vantlecor::platform
