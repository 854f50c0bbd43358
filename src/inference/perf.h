// The device verdict: whether the local model server decodes faster with GPU offload or with
// its GPU devices excluded, decided from the speeds real completions report, and the flags
// through which the backend slot starts the server one way or the other. Logs to
// "vantlecor_desktop_lib::inference::perf".
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantlecor::inference {

enum class DeviceMode { Gpu, CpuOnly };
// "Gpu" or "CpuOnly".
std::string_view device_mode_name(DeviceMode mode);

// A speed in tokens per second as hundredths, rounded half away from zero and clamped to 32
// bits; none for zero, negative or non-finite speeds.
std::optional<std::uint32_t> speed_hundredths(double tokens_per_second);

// Under this GPU speed the CPU alone is tried; at or above it the GPU is kept at once.
inline constexpr double kGpuClearlyFastTokPerSec = 25.0;
// The CPU alone must beat the GPU by more than this factor to win.
inline constexpr double kCpuOnlyMargin = 1.15;
// Completions predicting fewer tokens than this say nothing about the decode speed.
inline constexpr std::uint32_t kMinMeasuredTokens = 24;

// The process's verdict and flags. Every field is an atomic of its own: rates only ever rise
// (a compare-and-swap keeps the maximum); the two one-shot flags are claimed with a
// compare-and-swap from false to true. Any thread.
struct DevicePerfState {
  std::atomic<std::uint8_t> verdict{0};         // 0 undecided, 1 Gpu, 2 CpuOnly
  std::atomic<std::uint32_t> gpu_rate{0};       // hundredths of a token per second
  std::atomic<std::uint32_t> cpu_only_rate{0};  // the same with GPU devices excluded
  std::atomic<bool> gpu_excluded_now{false};    // the running server has GPU devices excluded
  std::atomic<bool> exclude_gpu_next{false};    // the next start excludes GPU devices
  std::atomic<bool> cache_consulted{false};     // the cache file was read in this run
  std::atomic<bool> verdict_saved{false};       // the verdict was written in this run

  std::optional<DeviceMode> decided() const;
  void decide(DeviceMode mode);
  // True for the one caller that flips `flag` from false to true.
  static bool claim(std::atomic<bool>& flag);
  // The running configuration's decode speed in tokens per second; 0 while unmeasured.
  double running_speed() const;
};

// The program's one state.
DevicePerfState& device_perf_state();

// One finished completion's report: `predicted_n` tokens at `tokens_per_second`. Raises the
// running configuration's rate and decides the verdict once both are known (or the GPU alone
// is clearly fast).
void measure_device_ab(DevicePerfState& state, std::uint32_t predicted_n, double tokens_per_second);

// A verdict measured on an earlier run: the speeds given are stored, the verdict set.
void restore_device_verdict(DevicePerfState& state, std::optional<double> gpu_tok_per_sec,
                            std::optional<double> cpu_only_tok_per_sec, DeviceMode mode);

}  // namespace vantlecor::inference
