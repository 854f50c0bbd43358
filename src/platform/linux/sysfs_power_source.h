// The power source as Linux reports it in sysfs (`class/power_supply` under a root that tests
// point at a fake tree).
#pragma once

#include <filesystem>

#include "platform/power.h"

namespace vantlecor::platform::linux_backend {

// Rules, over the supplies listed in <root>/class/power_supply:
// - on battery when a mains or USB supply exists and none of them is online;
// - charging when a system battery (scope other than "Device") has the status "Charging";
// - the charge from the system batteries: one battery's `capacity` (else its energy or charge
//   now over full); several are weighted by their energy (energy or charge now and full);
//   none when there is no system battery or its charge is not reported.
// A peripheral battery (scope "Device": a mouse, a headset) counts for nothing.
// Keeps no state: any thread may read it.
class SysfsPowerSource final : public PowerSource {
 public:
  explicit SysfsPowerSource(std::filesystem::path sys_root = "/sys") : root_(std::move(sys_root)) {}
  base::Result<PowerStatus> read() override;

 private:
  std::filesystem::path root_;
};

}  // namespace vantlecor::platform::linux_backend
