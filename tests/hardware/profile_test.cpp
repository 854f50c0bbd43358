// The machine profile built from a probe's readings, and the process's one shared profile.
#include <gtest/gtest.h>

#include "hardware/profile.h"
#include "support/fake_hardware.h"
#include "support/log_capture.h"

namespace vantlecor::hardware {
namespace {

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kGiB = kMiB << 10;

using platform::CpuInfo;
using platform::GpuAdapter;

GpuAdapter adapter(std::string name, std::uint64_t vram, std::uint32_t vendor = 0x1234, bool software = false) {
  return {std::move(name), vram, 2 * kGiB + 123, vendor, software};
}

TEST(HardwareProfileProbe, GpusMemoryAndCoresAsTheMachineGivesThem) {
  struct Case {
    std::string label;
    std::vector<GpuAdapter> adapters;
    std::uint64_t memory;
    CpuInfo cpu;
    std::vector<bool> discrete;
    std::uint32_t total_ram_mb;
    std::uint32_t physical;
    std::uint32_t primary_vram;
  };
  const std::vector<Case> cases = {
      {"only the software adapter",
       {adapter("llvmpipe", 0, 0, true)},
       16 * kGiB + kMiB - 1,
       {4, 8, true, false},
       {false},
       16384,
       4,
       0},
      {"the largest discrete memory, integrated graphics left out",
       {adapter("Intel UHD Graphics 620", 16 * kGiB, 0x8086), adapter("Card A", 4096 * kMiB),
        adapter("Card B", 8192 * kMiB + kMiB - 1)},
       32 * kGiB,
       {8, 16, true, true},
       {false, true, true},
       32768,
       8,
       8192},
      {"an unreadable topology counts the logical processors", {}, 8 * kGiB, {0, 6, false, false}, {}, 8192, 6, 0},
      {"a failed memory query", {}, 0, {2, 2, false, false}, {}, 0, 2, 0},
      {"memory beyond 32 bits of MiB saturates",
       {},
       std::uint64_t{1} << 63,
       {1, 1, false, false},
       {},
       4294967295u,
       1,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::FakeHardwareProbe probe(c.adapters, c.memory, c.cpu, true);
    const HardwareProfile profile = probe_hardware_profile(c.adapters, probe);
    EXPECT_EQ(profile.total_ram_mb, c.total_ram_mb);
    EXPECT_EQ(profile.cpu_physical_cores, c.physical);
    EXPECT_EQ(profile.cpu_logical_cores, c.cpu.logical_cores);
    EXPECT_EQ(profile.cpu_has_avx2, c.cpu.avx2);
    EXPECT_EQ(profile.cpu_has_avx512, c.cpu.avx512f);
    EXPECT_TRUE(profile.vulkan_loader_present);
    EXPECT_EQ(profile.primary_gpu_vram_mb, c.primary_vram);
    ASSERT_EQ(profile.gpus.size(), c.adapters.size());
    for (std::size_t i = 0; i < c.adapters.size(); ++i) {
      EXPECT_EQ(profile.gpus[i].name, c.adapters[i].name);
      EXPECT_EQ(profile.gpus[i].vendor_id, c.adapters[i].vendor_id);
      EXPECT_EQ(profile.gpus[i].dedicated_vram_mb, c.adapters[i].dedicated_video_memory >> 20);
      EXPECT_EQ(profile.gpus[i].shared_system_memory_mb, 2048u);
      EXPECT_EQ(profile.gpus[i].is_discrete, c.discrete[i]);
    }
  }
}

TEST(HardwareProfileProbe, TheProcessProfileIsProbedOnceAndShared) {
  test::LogCapture logs;
  const HardwareProfile& first = hardware_profile();
  const HardwareProfile& again = hardware_profile();
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(logs.count("hardware profile probed"), 1);
  EXPECT_GT(first.cpu_logical_cores, 0u);
  EXPECT_GE(first.cpu_logical_cores, first.cpu_physical_cores);
  EXPECT_GT(first.total_ram_mb, 0u);
}

}  // namespace
}  // namespace vantlecor::hardware
