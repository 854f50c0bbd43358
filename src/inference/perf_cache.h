// The device verdict kept across runs: "device-perf.json" beside the model file, valid only for
// the same model file, inference engine and graphics adapter (the device fingerprint). Logs to
// "vantlecor_desktop_lib::inference::perf_cache".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "hardware/profile.h"
#include "inference/perf.h"

namespace vantlecor::inference {

inline constexpr std::string_view kDevicePerfFile = "device-perf.json";

struct CachedVerdict {
  std::string fingerprint;
  std::optional<double> gpu_tok_per_sec;
  std::optional<double> cpu_only_tok_per_sec;
  std::string decided;  // "gpu" or "cpu_only" when written by us
  bool operator==(const CachedVerdict&) const = default;
};

// The object (any key order, unknown keys ignored, the speeds missing or null, a key given twice
// refused) or an array of the four values in their order.
base::Result<CachedVerdict> parse_cached_verdict(std::string_view text);
// The object with two-space indentation, keys in their order, a missing speed as null.
std::string cached_verdict_json(const CachedVerdict& verdict);

// "<model file name>|<its size>|<engine marker>|<discrete GPU name>": the first "engine-…" entry
// of the model's folder in byte order ("engine-unknown" without one), the first adapter marked
// discrete ("none" without one).
std::string device_fingerprint(const std::filesystem::path& model_path, const hardware::HardwareProfile& profile);

// The first start of a run: restores the cached verdict when the file matches this machine.
// Every failure is logged and taken as no cache; a missing file says nothing.
void consult_device_cache(DevicePerfState& state, const std::filesystem::path& model_path,
                          const hardware::HardwareProfile& profile);

// Writes the decided verdict beside the model file (none, or a path without a folder: nothing).
void save_device_verdict(const DevicePerfState& state, const std::optional<std::filesystem::path>& model_path,
                         const hardware::HardwareProfile& profile);

}  // namespace vantlecor::inference
