#include "inference/perf.h"

#include <cmath>
#include <limits>
#include <string>

#include "base/log.h"

namespace vantlecor::inference {

namespace {

constexpr std::string_view kPerfTarget = "vantlecor_desktop_lib::inference::perf";

void raise_to(std::atomic<std::uint32_t>& cell, std::uint32_t value) {
  std::uint32_t seen = cell.load();
  while (seen < value && !cell.compare_exchange_weak(seen, value)) {
  }
}

double as_speed(std::uint32_t hundredths) { return static_cast<double>(hundredths) / 100.0; }

}  // namespace

std::string_view device_mode_name(DeviceMode mode) { return mode == DeviceMode::Gpu ? "Gpu" : "CpuOnly"; }

std::optional<std::uint32_t> speed_hundredths(double tokens_per_second) {
  if (!std::isfinite(tokens_per_second) || tokens_per_second <= 0.0) return std::nullopt;
  const double scaled = std::round(tokens_per_second * 100.0);  // half away from zero
  if (scaled >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(scaled);
}

std::optional<DeviceMode> DevicePerfState::decided() const {
  switch (verdict.load()) {
    case 1: return DeviceMode::Gpu;
    case 2: return DeviceMode::CpuOnly;
    default: return std::nullopt;
  }
}

void DevicePerfState::decide(DeviceMode mode) { verdict.store(mode == DeviceMode::Gpu ? 1 : 2); }

bool DevicePerfState::claim(std::atomic<bool>& flag) {
  bool expected = false;
  return flag.compare_exchange_strong(expected, true);
}

double DevicePerfState::running_speed() const {
  return as_speed(gpu_excluded_now.load() ? cpu_only_rate.load() : gpu_rate.load());
}

DevicePerfState& device_perf_state() {
  static DevicePerfState state;
  return state;
}

void measure_device_ab(DevicePerfState& state, std::uint32_t predicted_n, double tokens_per_second) {
  if (predicted_n < kMinMeasuredTokens) return;
  const auto value = speed_hundredths(tokens_per_second);
  if (!value) return;
  raise_to(state.gpu_excluded_now.load() ? state.cpu_only_rate : state.gpu_rate, *value);
  if (state.decided()) return;
  const std::uint32_t gpu = state.gpu_rate.load();
  if (gpu == 0) return;
  if (as_speed(gpu) >= kGpuClearlyFastTokPerSec) {
    state.decide(DeviceMode::Gpu);
    log::info(kPerfTarget, "GPU offload is clearly effective — keeping it, no CPU-only trial needed",
              {log::display("gpu_tok_per_sec", as_speed(gpu))});
    return;
  }
  const std::uint32_t cpu = state.cpu_only_rate.load();
  if (cpu == 0) return;
  const DeviceMode winner = as_speed(cpu) > as_speed(gpu) * kCpuOnlyMargin ? DeviceMode::CpuOnly : DeviceMode::Gpu;
  state.decide(winner);
  log::info(kPerfTarget, "measured both sidecar configurations on this machine — keeping the faster one",
            {log::display("gpu_tok_per_sec", as_speed(gpu)), log::display("cpu_only_tok_per_sec", as_speed(cpu)),
             log::text("winner", std::string(device_mode_name(winner)))});
}

void restore_device_verdict(DevicePerfState& state, std::optional<double> gpu_tok_per_sec,
                            std::optional<double> cpu_only_tok_per_sec, DeviceMode mode) {
  if (gpu_tok_per_sec) state.gpu_rate.store(speed_hundredths(*gpu_tok_per_sec).value_or(0));
  if (cpu_only_tok_per_sec) state.cpu_only_rate.store(speed_hundredths(*cpu_only_tok_per_sec).value_or(0));
  state.decide(mode);
  const auto speed = [](std::optional<double> s) { return s ? fmt::format("{}", *s) : std::string("None"); };
  log::info(kPerfTarget, "restored the device verdict measured on a previous run — skipping the A/B",
            {log::display("gpu_tok_per_sec", speed(gpu_tok_per_sec)),
             log::display("cpu_only_tok_per_sec", speed(cpu_only_tok_per_sec)),
             log::text("decided", std::string(device_mode_name(mode)))});
}

}  // namespace vantlecor::inference
