// A hardware probe that lists the adapters a test gives it and counts how often it is asked.
#pragma once

#include <atomic>
#include <vector>

#include "platform/hardware.h"

namespace vantlecor::test {

class FakeHardwareProbe final : public platform::HardwareProbe {
 public:
  FakeHardwareProbe(std::vector<platform::GpuAdapter> adapters, std::uint64_t memory)
      : adapters_(std::move(adapters)), memory_(memory) {}
  std::vector<platform::GpuAdapter> adapters() override {
    probes_.fetch_add(1);
    return adapters_;
  }
  std::uint64_t system_memory() override { return memory_; }
  int probes() const { return probes_.load(); }

 private:
  const std::vector<platform::GpuAdapter> adapters_;
  const std::uint64_t memory_;
  std::atomic<int> probes_{0};
};

}  // namespace vantlecor::test
