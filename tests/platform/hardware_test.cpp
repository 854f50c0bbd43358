// The graphics adapters read from fake DRM trees, and the discrete verdict.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <thread>

#include "platform/hardware.h"
#include "platform/linux/pci_names.h"
#include "platform/linux/sysfs_hardware_probe.h"
#include "support/fake_hardware.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vantlecor::platform {
namespace {

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kGiB = kMiB << 10;

// A DRM tree under <root>: each card's device folder with its attributes, on the PCI bus or
// on the platform bus (no PCI parent).
class DrmTree {
 public:
  void card(int n, bool pci, std::vector<std::pair<std::string, std::string>> attributes,
            const std::string& driver = "") {
    const auto device = root.path() / "devices" / ("dev" + std::to_string(n));
    for (const auto& [name, value] : attributes) test::write_file(device / name, value + "\n");
    std::filesystem::create_directories(device);
    const auto bus = root.path() / "bus" / (pci ? "pci" : "platform");
    std::filesystem::create_directories(bus);
    std::filesystem::create_directory_symlink(bus, device / "subsystem");
    if (!driver.empty()) {
      std::filesystem::create_directories(root.path() / "drivers" / driver);
      std::filesystem::create_directory_symlink(root.path() / "drivers" / driver, device / "driver");
    }
    const auto card = root.path() / "class" / "drm" / ("card" + std::to_string(n));
    std::filesystem::create_directories(card);
    std::filesystem::create_directory_symlink(device, card / "device");
    // A connector of the card, which is no adapter.
    std::filesystem::create_directories(root.path() / "class" / "drm" / ("card" + std::to_string(n) + "-HDMI-A-1"));
  }
  std::vector<GpuAdapter> adapters(std::uint64_t memory = 16 * kGiB) {
    return linux_backend::SysfsHardwareProbe(root.path(), [memory] { return memory; }).adapters();
  }
  test::TempDir root;
};

TEST(SysfsHardwareProbe, CardsAreReadWithTheirVendorNameAndMemory) {
  DrmTree tree;
  tree.card(1, true, {{"vendor", "0x10de"}, {"device", "0x2204"}, {"mem_info_vram_total", "25769803776"}});
  tree.card(0, true, {{"vendor", "0x8086"}, {"device", "0x46a6"}});
  tree.card(2, false, {}, "simple-framebuffer");
  std::filesystem::create_directories(tree.root.path() / "class" / "drm" / "renderD128");

  const auto adapters = tree.adapters();
  ASSERT_EQ(adapters.size(), 3u);
  EXPECT_EQ(adapters[0].vendor_id, 0x8086u);
  EXPECT_EQ(adapters[0].dedicated_video_memory, 0u);
  EXPECT_FALSE(adapters[0].is_software);
  EXPECT_EQ(adapters[1].vendor_id, 0x10DEu);
  EXPECT_EQ(adapters[1].dedicated_video_memory, 24 * kGiB);
  EXPECT_EQ(adapters[1].name, "NVIDIA Corporation GA102 [GeForce RTX 3090]");
  EXPECT_TRUE(adapters[2].is_software);
  EXPECT_EQ(adapters[2].name, "simple-framebuffer");
}

TEST(SysfsHardwareProbe, NamesComeFromThePciIdDatabase) {
  EXPECT_EQ(linux_backend::pci_device_name(0x10de, 0x2204), "NVIDIA Corporation GA102 [GeForce RTX 3090]");
  EXPECT_EQ(linux_backend::pci_device_name(0xfffe, 0x0001), "PCI device fffe:0001");
}

struct VerdictCase {
  std::string label;
  std::vector<std::pair<std::string, std::string>> attributes;
  bool pci = true;
  std::uint64_t system_memory = 16 * kGiB;
  bool discrete;
};

TEST(SysfsHardwareProbe, FakeDrmTreesGiveTheVerdict) {
  const std::vector<VerdictCase> cases = {
      {"NVIDIA with little memory",
       {{"vendor", "0x10de"}, {"device", "0x1c82"}, {"mem_info_vram_total", "134217728"}},
       true,
       16 * kGiB,
       true},
      {"NVIDIA whose driver tells no memory", {{"vendor", "0x10de"}, {"device", "0x2204"}}, true, 16 * kGiB, true},
      {"discrete AMD",
       {{"vendor", "0x1002"}, {"device", "0x73ff"}, {"mem_info_vram_total", "8589934592"}},
       true,
       16 * kGiB,
       true},
      {"AMD APU carving 512 MiB",
       {{"vendor", "0x1002"}, {"device", "0x1638"}, {"mem_info_vram_total", "536870912"}},
       true,
       16 * kGiB,
       false},
      {"AMD with 4 GiB on a machine with 8 GiB",
       {{"vendor", "0x1002"}, {"device", "0x73ff"}, {"mem_info_vram_total", "4294967296"}},
       true,
       8 * kGiB,
       true},
      {"AMD telling no memory", {{"vendor", "0x1002"}, {"device", "0x73ff"}}, true, 16 * kGiB, false},
      {"Intel integrated", {{"vendor", "0x8086"}, {"device", "0x46a6"}}, true, 16 * kGiB, false},
      {"no PCI parent", {{"vendor", "0x10de"}, {"mem_info_vram_total", "8589934592"}}, false, 16 * kGiB, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DrmTree tree;
    tree.card(0, c.pci, c.attributes);
    const std::uint64_t memory = c.system_memory;
    GpuInventory inventory(
        std::make_shared<linux_backend::SysfsHardwareProbe>(tree.root.path(), [memory] { return memory; }));
    EXPECT_EQ(inventory.has_discrete_gpu(), c.discrete);
  }
}

TEST(DiscreteGpu, TheVerdictFollowsTheNameAndMemoryRules) {
  struct Case {
    GpuAdapter adapter;
    bool discrete;
  };
  const std::vector<Case> cases = {
      {{"Intel UHD Graphics 620", 2 * kGiB, 0, 0x8086, false}, false},
      {{"Intel(R) Iris(R) Xe Graphics", 0, 0, 0x8086, false}, false},
      {{"Intel HD Graphics 530", 0, 0, 0x8086, false}, false},
      {{"AMD Radeon Graphics", 512 * kMiB, 0, 0x1002, false}, false},
      {{"AMD Radeon Pro Radeon Graphics X", 8 * kGiB, 0, 0x1002, false}, true},
      {{"AMD Radeon RX 6600", 8 * kGiB, 0, 0x1002, false}, true},
      {{"Some Adapter", 268435456, 0, 0x1234, false}, true},
      {{"Some Adapter", 268435455, 0, 0x1234, false}, false},
      {{"Microsoft Basic Render Driver", 0, 0, 0x1414, true}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.adapter.name);
    EXPECT_EQ(is_discrete_gpu(c.adapter, 16 * kGiB), c.discrete);
  }
}

TEST(DiscreteGpu, TheFlagIsComputedOnceForConcurrentReaders) {
  auto probe = std::make_shared<test::FakeHardwareProbe>(
      std::vector<GpuAdapter>{{"Intel UHD Graphics 620", 0, 0, 0x8086, false},
                              {"NVIDIA GeForce MX150", 2 * kGiB, 0, kVendorNvidia, false}},
      16 * kGiB);
  GpuInventory inventory(probe);
  std::vector<std::thread> readers;
  std::atomic<int> yes{0};
  for (int i = 0; i < 8; ++i) readers.emplace_back([&] { yes += inventory.has_discrete_gpu() ? 1 : 0; });
  for (auto& t : readers) t.join();
  EXPECT_EQ(yes.load(), 8);
  EXPECT_EQ(inventory.adapters().size(), 2u);
  EXPECT_EQ(&inventory.adapters(), &inventory.adapters());  // one shared list
  EXPECT_EQ(probe->probes(), 1);

  // The process's own verdict and list are stable too.
  EXPECT_EQ(has_discrete_gpu(), has_discrete_gpu());
  EXPECT_EQ(&gpu_adapters(), &gpu_adapters());
}

// A CPU tree: the online list and, per processor, its package, die and core.
struct CpuTreeCase {
  std::string label;
  std::optional<std::string> online;
  std::vector<std::array<std::string, 4>> topology;  // cpu number, package, die ("" for none), core
  std::uint32_t logical;
  std::uint32_t physical;
};

TEST(SysfsHardwareProbe, ProcessorsAndCoresComeFromTheCpuTree) {
  const std::vector<CpuTreeCase> cases = {
      {"two cores of two threads",
       "0-3",
       {{"0", "0", "", "0"}, {"1", "0", "", "0"}, {"2", "0", "", "1"}, {"3", "0", "", "1"}},
       4,
       2},
      {"two packages with the same core numbers",
       "0-1,2-3",
       {{"0", "0", "", "0"}, {"1", "0", "", "1"}, {"2", "1", "", "0"}, {"3", "1", "", "1"}},
       4,
       4},
      {"two dies of one package", "0-1", {{"0", "0", "0", "0"}, {"1", "0", "1", "0"}}, 2, 2},
      {"an offline processor left out", "0,2", {{"0", "0", "", "0"}, {"2", "0", "", "1"}}, 2, 2},
      {"an unreadable topology", "0-1", {{"0", "0", "", "0"}}, 2, 0},
      {"a broken online list", "0-", {}, std::thread::hardware_concurrency(), 0},
      {"no online list", std::nullopt, {}, std::thread::hardware_concurrency(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir root;
    const auto cpus = root.path() / "devices" / "system" / "cpu";
    std::filesystem::create_directories(cpus);
    if (c.online) test::write_file(cpus / "online", *c.online + "\n");
    for (const auto& [cpu, package, die, core] : c.topology) {
      const auto topology = cpus / ("cpu" + cpu) / "topology";
      test::write_file(topology / "physical_package_id", package + "\n");
      test::write_file(topology / "core_id", core + "\n");
      if (!die.empty()) test::write_file(topology / "die_id", die + "\n");
    }
    const CpuInfo info = linux_backend::SysfsHardwareProbe(root.path()).cpu();
    EXPECT_EQ(info.logical_cores, c.logical);
    EXPECT_EQ(info.physical_cores, c.physical);
  }
}

TEST(SysfsHardwareProbe, MemoryIsMemTotalOfMeminfo) {
  const std::vector<std::pair<std::optional<std::string>, std::uint64_t>> cases = {
      {"MemFree:         1024 kB\nMemTotal:       16315644 kB\n", std::uint64_t{16315644} << 10},
      {"MemTotal: 12 MB\n", 0},                    // not the kernel's unit
      {"MemTotal:\n", 0},                          // no number
      {"MemTotal: 18446744073709551615 kB\n", 0},  // too large in bytes
      {"MemAvailable: 1 kB\n", 0},                 // no total
      {std::nullopt, 0},                           // no file
  };
  for (const auto& [text, bytes] : cases) {
    SCOPED_TRACE(text.value_or("(no file)"));
    test::TempDir root;
    if (text) test::write_file(root.path() / "meminfo", *text);
    EXPECT_EQ(linux_backend::meminfo_total_bytes(root.path() / "meminfo"), bytes);
  }
  EXPECT_GT(linux_backend::SysfsHardwareProbe().system_memory(), 0u);
}

TEST(SysfsHardwareProbe, TheVulkanLoaderIsPresentWhenItsLibraryLoads) {
  test::TempDir root;
  EXPECT_FALSE(linux_backend::SysfsHardwareProbe(root.path(), {}, "libvulkan-missing.so.1").vulkan_loader_present());
  EXPECT_TRUE(linux_backend::SysfsHardwareProbe(root.path(), {}, "libm.so.6").vulkan_loader_present());
}

}  // namespace
}  // namespace vantlecor::platform
