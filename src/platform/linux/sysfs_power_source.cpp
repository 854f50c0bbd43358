#include "platform/linux/sysfs_power_source.h"

#include <cstdint>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <vector>

#include "platform/linux/sysfs_attribute.h"

namespace vantlecor::platform::linux_backend {

namespace {

std::optional<std::int64_t> power_number(const std::filesystem::path& dir, const char* name) {
  auto value = sysfs_number(dir / name);
  if (!value || *value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

struct SystemBattery {
  std::optional<std::int64_t> capacity;  // percent as reported
  std::optional<std::int64_t> now;       // energy (µWh) or charge (µAh) left
  std::optional<std::int64_t> full;      // the same unit when full
};

SystemBattery read_system_battery(const std::filesystem::path& dir) {
  SystemBattery b;
  b.capacity = power_number(dir, "capacity");
  b.now = power_number(dir, "energy_now");
  b.full = power_number(dir, "energy_full");
  if (!b.now || !b.full) {
    b.now = power_number(dir, "charge_now");
    b.full = power_number(dir, "charge_full");
  }
  if (b.full && *b.full == 0) b.full.reset();
  return b;
}

std::optional<std::uint8_t> power_clamp_percent(double value) {
  if (!std::isfinite(value) || value < 0) return std::nullopt;
  return static_cast<std::uint8_t>(std::lround(std::min(value, 100.0)));
}

std::optional<std::uint8_t> system_batteries_percent(const std::vector<SystemBattery>& batteries) {
  if (batteries.empty()) return std::nullopt;
  if (batteries.size() == 1) {
    const SystemBattery& b = batteries.front();
    if (b.capacity) return power_clamp_percent(static_cast<double>(*b.capacity));
    if (b.now && b.full) return power_clamp_percent(100.0 * static_cast<double>(*b.now) / static_cast<double>(*b.full));
    return std::nullopt;
  }
  // Several: the stored energy over the capacity of all; a battery without energy figures
  // weighs as much as the average of the others, or they all weigh the same.
  double now = 0, full = 0;
  bool all_have_energy = true;
  for (const auto& b : batteries) {
    if (!b.now || !b.full) {
      all_have_energy = false;
      break;
    }
    now += static_cast<double>(*b.now);
    full += static_cast<double>(*b.full);
  }
  if (all_have_energy && full > 0) return power_clamp_percent(100.0 * now / full);
  double sum = 0;
  int known = 0;
  for (const auto& b : batteries) {
    if (b.capacity) {
      sum += static_cast<double>(*b.capacity);
      ++known;
    } else if (b.now && b.full) {
      sum += 100.0 * static_cast<double>(*b.now) / static_cast<double>(*b.full);
      ++known;
    }
  }
  if (known == 0) return std::nullopt;
  return power_clamp_percent(sum / known);
}

}  // namespace

base::Result<PowerStatus> SysfsPowerSource::read() {
  const std::filesystem::path dir = root_ / "class" / "power_supply";
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return base::fail("cannot list " + dir.string() + ": " + ec.message());

  bool has_external = false, external_online = false, charging = false;
  std::vector<SystemBattery> batteries;
  for (const auto& entry : it) {
    const std::filesystem::path supply = entry.path();
    const std::string type = sysfs_attribute(supply / "type").value_or("");
    if (type == "Mains" || type == "USB") {
      has_external = true;
      if (power_number(supply, "online").value_or(0) > 0) external_online = true;
    } else if (type == "Battery") {
      if (sysfs_attribute(supply / "scope").value_or("") == "Device") continue;
      if (sysfs_attribute(supply / "status").value_or("") == "Charging") charging = true;
      batteries.push_back(read_system_battery(supply));
    }
  }
  PowerStatus status;
  status.on_battery = has_external && !external_online;
  status.charging = charging;
  status.battery_percent = system_batteries_percent(batteries);
  return status;
}

}  // namespace vantlecor::platform::linux_backend
