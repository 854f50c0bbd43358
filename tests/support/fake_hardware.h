// A hardware probe that answers what a test gives it and counts how often its adapters are
// listed.
#pragma once

#include <atomic>
#include <vector>

#include "platform/hardware.h"

namespace vantlecor::test {

class FakeHardwareProbe final : public platform::HardwareProbe {
 public:
  FakeHardwareProbe(std::vector<platform::GpuAdapter> adapters, std::uint64_t memory, platform::CpuInfo cpu = {},
                    bool vulkan = false)
      : adapters_(std::move(adapters)), memory_(memory), cpu_(cpu), vulkan_(vulkan) {}
  std::vector<platform::GpuAdapter> adapters() override {
    probes_.fetch_add(1);
    return adapters_;
  }
  std::uint64_t system_memory() override { return memory_; }
  platform::CpuInfo cpu() override { return cpu_; }
  bool vulkan_loader_present() override { return vulkan_; }
  int probes() const { return probes_.load(); }

 private:
  const std::vector<platform::GpuAdapter> adapters_;
  const std::uint64_t memory_;
  const platform::CpuInfo cpu_;
  const bool vulkan_;
  std::atomic<int> probes_{0};
};

}  // namespace vantlecor::test
