#include "platform/power.h"

#include "base/log.h"

namespace vantlecor::platform {

namespace {

constexpr std::string_view kPowerTarget = "vantlecor_desktop_lib::hardware::power";
constexpr std::string_view kPowerEfficiencyTarget = "vantlecor_desktop_lib::hardware::efficiency";

std::atomic<bool>& process_on_battery_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::uint8_t power_percent_byte(const PowerStatus& s) {
  return s.battery_percent && *s.battery_percent <= 100 ? *s.battery_percent : PowerState::kUnknownPercent;
}

}  // namespace

bool is_on_battery() { return process_on_battery_flag().load(std::memory_order_relaxed); }

PowerState::PowerState(const PowerStatus& initial)
    : on_battery_(initial.on_battery),
      charging_(initial.charging),
      percent_(power_percent_byte(initial)),
      published_(initial) {
  process_on_battery_flag().store(initial.on_battery, std::memory_order_relaxed);
}

std::optional<std::uint8_t> PowerState::battery_percent() const {
  const std::uint8_t byte = battery_percent_byte();
  if (byte > 100) return std::nullopt;
  return byte;
}

PowerStatus PowerState::status() const {
  std::lock_guard lock(mu_);
  return published_;
}

std::uint64_t PowerState::changes() const {
  std::lock_guard lock(mu_);
  return changes_;
}

void PowerState::add_listener(std::shared_ptr<base::Wakeup> wakeup) {
  std::lock_guard lock(mu_);
  listeners_.push_back(std::move(wakeup));
}

bool PowerState::store(const PowerStatus& reading) {
  const bool previous = on_battery_.exchange(reading.on_battery, std::memory_order_relaxed);
  process_on_battery_flag().store(reading.on_battery, std::memory_order_relaxed);
  charging_.store(reading.charging, std::memory_order_relaxed);
  percent_.store(power_percent_byte(reading), std::memory_order_relaxed);

  PowerStatus published = reading;
  if (published.battery_percent && *published.battery_percent > 100) published.battery_percent.reset();
  std::vector<std::shared_ptr<base::Wakeup>> wake;
  {
    std::lock_guard lock(mu_);
    if (published_ == published) return previous;
    published_ = published;
    ++changes_;
    wake = listeners_;
  }
  for (const auto& w : wake) w->notify();
  return previous;
}

PowerStatus initial_power_status(PowerSource& source) {
  auto reading = source.read();
  if (!reading) {
    log::warn(kPowerTarget, "power status unreadable; assuming mains", {log::text("error", reading.error().chain())});
    return PowerStatus{};
  }
  return *reading;
}

void power_watch_loop(PowerState& state, PowerSource& source, base::Clock& clock, std::stop_token stop) {
  base::SteadyTime next = clock.steady_now();
  while (!stop.stop_requested()) {
    if (auto reading = source.read()) {
      const bool was_on_battery = state.store(*reading);
      if (was_on_battery != reading->on_battery) {
        const std::string percent =
            reading->battery_percent ? std::to_string(*reading->battery_percent) : std::string("none");
        log::info(kPowerTarget, "power source changed",
                  {log::display("on_battery", reading->on_battery), log::display("charging", reading->charging),
                   log::display("percent", percent)});
      }
    }
    // The next tick on the 30 s grid; ticks missed during a suspension are skipped.
    next += kPowerPollInterval;
    const base::SteadyTime now = clock.steady_now();
    if (next <= now) next += ((now - next) / kPowerPollInterval + 1) * kPowerPollInterval;
    if (!clock.sleep_until(next, stop)) return;
  }
}

void efficiency_mode_loop(PowerState& state, base::Clock& clock, std::stop_token stop) {
  if (!clock.sleep_for(kEfficiencyModeDelay, stop)) return;
  auto changed = std::make_shared<base::Wakeup>();
  state.add_listener(changed);
  for (;;) {
    // The count is read before the value, so a change in between is logged again, not missed.
    const std::uint64_t seen = state.changes();
    const bool on_battery = state.status().on_battery;
    log::info(kPowerEfficiencyTarget,
              on_battery ? "efficiency mode: engaged for child processes only (model server and embedding workers "
                           "started now run at idle priority; the program itself is unchanged)"
                         : "efficiency mode: relaxed (child processes start at normal priority, on AC)",
              {log::display("on_battery", on_battery)});
    while (state.changes() == seen) {
      if (clock.wait_for(*changed, std::chrono::hours(1), stop) == base::WaitResult::Stopped) return;
    }
  }
}

}  // namespace vantlecor::platform
