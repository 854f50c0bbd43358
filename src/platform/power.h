// The machine's power source: whether it runs on battery, whether the battery charges and how
// full it is. `PowerSource` reads it from the system (sysfs on Linux, a fake in tests);
// `PowerState` is the program's one shared record of the latest reading, kept current by
// `power_watch_loop` and read by the loops that slow down on battery.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "base/clock.h"
#include "base/result.h"

namespace vantlecor::platform {

struct PowerStatus {
  bool on_battery = false;
  bool charging = false;
  std::optional<std::uint8_t> battery_percent;  // 0..100; none when unknown or without a battery

  bool operator==(const PowerStatus&) const = default;
};

// A failed read leaves the caller's last known status in force.
class PowerSource {
 public:
  virtual ~PowerSource() = default;
  virtual base::Result<PowerStatus> read() = 0;
};

// The process-wide on-battery flag: false until set-up reads the power source, then as the
// watcher last read it (at most one poll interval behind). Any thread; a relaxed atomic load.
bool is_on_battery();

// The shared power record. Written only by set-up (construction) and the watcher (`store`);
// read from any thread. The three fields are separate atomics: `on_battery()`, `charging()`
// and `battery_percent()` never block. `status()` and the change listeners go through `mu_`,
// which guards the published value and the listener list only.
class PowerState {
 public:
  // The percentage byte that stands for an unknown charge.
  static constexpr std::uint8_t kUnknownPercent = 255;

  // Publishes `initial` and writes its on-battery flag into the process-wide flag.
  explicit PowerState(const PowerStatus& initial);

  // The latest reading, field by field; the three loads are not one snapshot.
  bool on_battery() const { return on_battery_.load(std::memory_order_relaxed); }
  bool charging() const { return charging_.load(std::memory_order_relaxed); }
  std::uint8_t battery_percent_byte() const { return percent_.load(std::memory_order_relaxed); }
  std::optional<std::uint8_t> battery_percent() const;

  // The latest published value, as one snapshot.
  PowerStatus status() const;
  // Counts the published changes (0 for the first value); lets a reader see it missed one.
  std::uint64_t changes() const;

  // Nudges `wakeup` on every published change; a loop waiting on its clock with it hears of a
  // switch to battery at once instead of at its next interval. Listeners stay for the life of
  // the state.
  void add_listener(std::shared_ptr<base::Wakeup> wakeup);

  // Stores a new reading: the atomics and the process-wide flag always, the published value
  // and the listeners only when a field changed. Returns the previous on-battery flag.
  bool store(const PowerStatus& reading);

 private:
  std::atomic<bool> on_battery_;
  std::atomic<bool> charging_;
  std::atomic<std::uint8_t> percent_;

  mutable std::mutex mu_;
  PowerStatus published_;
  std::uint64_t changes_ = 0;
  std::vector<std::shared_ptr<base::Wakeup>> listeners_;
};

// The interval of the watcher's polls.
inline constexpr std::chrono::seconds kPowerPollInterval{30};

// Reads `source` at once, then every 30 s on `clock` (polls missed while the process was
// suspended are skipped, not caught up), storing each successful reading in `state` and
// logging "power source changed" when the on-battery flag switches. A failed read changes
// nothing. Ends when `stop` is requested.
void power_watch_loop(PowerState& state, PowerSource& source, base::Clock& clock, std::stop_token stop);

// How long after set-up the efficiency loop first logs the mode.
inline constexpr std::chrono::seconds kEfficiencyModeDelay{60};

// Waits 60 s on `clock`, then logs the efficiency mode for the current power source, and again
// after every published change (a change of charge alone included): "efficiency mode: engaged
// ..." on battery, "... relaxed ..." on mains. Here the mode reaches heavy child processes only,
// which are lowered when they start on battery (throttle_sidecar_on_battery); the program's own
// process is left as it is, since it could not take an idle priority back. The lines say so.
// Ends when `stop` is requested.
void efficiency_mode_loop(PowerState& state, base::Clock& clock, std::stop_token stop);

// The status set-up starts from: the source's reading, or mains, not charging, unknown charge
// when it cannot be read.
PowerStatus initial_power_status(PowerSource& source);

}  // namespace vantlecor::platform
