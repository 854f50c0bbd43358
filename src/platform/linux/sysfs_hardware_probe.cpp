#include "platform/linux/sysfs_hardware_probe.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <tuple>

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

// A kernel CPU list such as "0-3,6,8-9"; none when it is not one.
std::optional<std::vector<std::uint32_t>> parse_cpu_list(std::string_view list) {
  std::vector<std::uint32_t> cpus;
  auto number = [](std::string_view text) -> std::optional<std::uint32_t> {
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
  };
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view range = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    const std::size_t dash = range.find('-');
    const auto first = number(range.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : number(range.substr(dash + 1));
    if (!first || !last || *last < *first || *last - *first > 65535) return std::nullopt;
    for (std::uint32_t cpu = *first; cpu <= *last; ++cpu) cpus.push_back(cpu);
  }
  if (cpus.empty()) return std::nullopt;
  return cpus;
}

}  // namespace

std::uint64_t meminfo_total_bytes(const std::filesystem::path& meminfo) {
  std::ifstream in(meminfo);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("MemTotal:")) continue;
    std::istringstream fields(line.substr(9));
    std::uint64_t kib = 0;
    std::string unit;
    if (!(fields >> kib >> unit) || unit != "kB" || kib > (std::numeric_limits<std::uint64_t>::max() >> 10)) return 0;
    return kib << 10;
  }
  return 0;
}

SysfsHardwareProbe::SysfsHardwareProbe(std::filesystem::path sys_root, std::function<std::uint64_t()> system_memory,
                                       std::string vulkan_library)
    : root_(std::move(sys_root)),
      system_memory_(std::move(system_memory)),
      vulkan_library_(std::move(vulkan_library)) {}

CpuInfo SysfsHardwareProbe::cpu() {
  CpuInfo info;
  __builtin_cpu_init();
  info.avx2 = __builtin_cpu_supports("avx2");
  info.avx512f = __builtin_cpu_supports("avx512f");
  const std::filesystem::path cpus = root_ / "devices" / "system" / "cpu";
  const auto online = sysfs_attribute(cpus / "online");
  const auto listed = online ? parse_cpu_list(*online) : std::nullopt;
  if (!listed) {
    info.logical_cores = std::thread::hardware_concurrency();
    return info;
  }
  info.logical_cores = static_cast<std::uint32_t>(listed->size());
  std::set<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> cores;
  for (std::uint32_t n : *listed) {
    const std::filesystem::path topology = cpus / ("cpu" + std::to_string(n)) / "topology";
    const auto package = sysfs_number(topology / "physical_package_id");
    const auto core = sysfs_number(topology / "core_id");
    if (!package || !core) return info;  // physical_cores stays 0
    cores.emplace(*package, sysfs_number(topology / "die_id").value_or(0), *core);
  }
  info.physical_cores = static_cast<std::uint32_t>(cores.size());
  return info;
}

bool SysfsHardwareProbe::vulkan_loader_present() {
  void* loader = ::dlopen(vulkan_library_.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (loader == nullptr) return false;
  ::dlclose(loader);  // a failing release changes nothing for the answer
  return true;
}

std::uint64_t SysfsHardwareProbe::system_memory() {
  if (system_memory_) return system_memory_();
  return meminfo_total_bytes("/proc/meminfo");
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

std::shared_ptr<HardwareProbe> shared_system_probe() {
  static const std::shared_ptr<HardwareProbe> probe = std::make_shared<linux_backend::SysfsHardwareProbe>();
  return probe;
}

GpuInventory& process_gpu_inventory() {
  static GpuInventory inventory(shared_system_probe());
  return inventory;
}

}  // namespace

HardwareProbe& system_hardware_probe() { return *shared_system_probe(); }

const std::vector<GpuAdapter>& gpu_adapters() { return process_gpu_inventory().adapters(); }

bool has_discrete_gpu() { return process_gpu_inventory().has_discrete_gpu(); }

}  // namespace vantlecor::platform
