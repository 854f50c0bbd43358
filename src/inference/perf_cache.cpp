#include "inference/perf_cache.h"

#include <system_error>

#include "base/fs.h"
#include "base/json.h"
#include "base/log.h"

namespace vantlecor::inference {

namespace {

constexpr std::string_view kPerfCacheTarget = "vantlecor_desktop_lib::inference::perf_cache";

base::Result<std::optional<double>> cached_speed(const base::Json& value, std::string_view name) {
  if (value.is_null()) return std::optional<double>();
  if (!value.is_number()) return base::fail(fmt::format("invalid type for `{}`: expected a number", name));
  return std::optional<double>(value.get<double>());
}

base::Result<std::string> cached_text(const base::Json& value, std::string_view name) {
  if (!value.is_string()) return base::fail(fmt::format("invalid type for `{}`: expected a string", name));
  return value.get<std::string>();
}

std::optional<double> rate_as_speed(std::uint32_t hundredths) {
  if (hundredths == 0) return std::nullopt;
  return static_cast<double>(hundredths) / 100.0;
}

}  // namespace

base::Result<CachedVerdict> parse_cached_verdict(std::string_view text) {
  const auto parsed = base::parse_json_strict(text);
  if (!parsed) return base::fail(parsed.error());
  CachedVerdict out;
  if (parsed->is_array()) {
    if (parsed->size() != 4) return base::fail("invalid length, expected an array of 4 values");
    out.fingerprint = VTRY(cached_text((*parsed)[0], "fingerprint"));
    out.gpu_tok_per_sec = VTRY(cached_speed((*parsed)[1], "gpu_tok_per_sec"));
    out.cpu_only_tok_per_sec = VTRY(cached_speed((*parsed)[2], "cpu_only_tok_per_sec"));
    out.decided = VTRY(cached_text((*parsed)[3], "decided"));
    return out;
  }
  if (!parsed->is_object()) return base::fail("expected an object or an array");
  const auto fingerprint = parsed->find("fingerprint");
  if (fingerprint == parsed->end()) return base::fail("missing field `fingerprint`");
  out.fingerprint = VTRY(cached_text(*fingerprint, "fingerprint"));
  const auto decided = parsed->find("decided");
  if (decided == parsed->end()) return base::fail("missing field `decided`");
  out.decided = VTRY(cached_text(*decided, "decided"));
  if (const auto gpu = parsed->find("gpu_tok_per_sec"); gpu != parsed->end())
    out.gpu_tok_per_sec = VTRY(cached_speed(*gpu, "gpu_tok_per_sec"));
  if (const auto cpu = parsed->find("cpu_only_tok_per_sec"); cpu != parsed->end())
    out.cpu_only_tok_per_sec = VTRY(cached_speed(*cpu, "cpu_only_tok_per_sec"));
  return out;
}

std::string cached_verdict_json(const CachedVerdict& verdict) {
  base::OrderedJson out;
  out["fingerprint"] = verdict.fingerprint;
  out["gpu_tok_per_sec"] = verdict.gpu_tok_per_sec ? base::OrderedJson(*verdict.gpu_tok_per_sec) : nullptr;
  out["cpu_only_tok_per_sec"] =
      verdict.cpu_only_tok_per_sec ? base::OrderedJson(*verdict.cpu_only_tok_per_sec) : nullptr;
  out["decided"] = verdict.decided;
  return out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string device_fingerprint(const std::filesystem::path& model_path, const hardware::HardwareProfile& profile) {
  std::error_code ec;
  const std::string file_name = model_path.filename().string();
  const auto size = std::filesystem::file_size(model_path, ec);
  const std::uint64_t bytes = ec ? 0 : size;
  // A folder listing has no stable order: the marker is the first in byte order.
  std::optional<std::string> marker;
  const auto folder = model_path.parent_path();
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 6 && name.starts_with("engine-") && (!marker || name < *marker)) marker = name;
  }
  std::string gpu = "none";
  for (const hardware::GpuInfo& adapter : profile.gpus) {
    if (adapter.is_discrete) {
      gpu = adapter.name;
      break;
    }
  }
  return fmt::format("{}|{}|{}|{}", file_name, bytes, marker.value_or("engine-unknown"), gpu);
}

void consult_device_cache(DevicePerfState& state, const std::filesystem::path& model_path,
                          const hardware::HardwareProfile& profile) {
  const auto folder = model_path.parent_path();
  if (folder.empty()) return;
  const auto path = folder / kDevicePerfFile;
  const auto text = base::read_file(path);
  if (!text) return;
  const auto cached = parse_cached_verdict(*text);
  if (!cached) {
    log::warn(kPerfCacheTarget, "device-perf cache unreadable — re-measuring", {log::text("path", path.string())});
    return;
  }
  const std::string current = device_fingerprint(model_path, profile);
  if (cached->fingerprint != current) {
    log::info(kPerfCacheTarget, "model, engine or GPU changed since the last measurement — re-running the A/B",
              {log::text("cached", cached->fingerprint), log::text("current", current)});
    return;
  }
  if (cached->decided == "gpu" || cached->decided == "cpu_only") {
    restore_device_verdict(state, cached->gpu_tok_per_sec, cached->cpu_only_tok_per_sec,
                           cached->decided == "gpu" ? DeviceMode::Gpu : DeviceMode::CpuOnly);
  } else {
    log::warn(kPerfCacheTarget, "unrecognised cached verdict — re-measuring", {log::text("other", cached->decided)});
  }
}

void save_device_verdict(const DevicePerfState& state, const std::optional<std::filesystem::path>& model_path,
                         const hardware::HardwareProfile& profile) {
  const auto mode = state.decided();
  if (!model_path || model_path->parent_path().empty() || !mode) return;
  const auto path = model_path->parent_path() / kDevicePerfFile;
  const CachedVerdict verdict{device_fingerprint(*model_path, profile), rate_as_speed(state.gpu_rate.load()),
                              rate_as_speed(state.cpu_only_rate.load()), *mode == DeviceMode::Gpu ? "gpu" : "cpu_only"};
  if (auto written = base::write_file_atomic(path, cached_verdict_json(verdict)); !written) {
    log::warn(kPerfCacheTarget, "could not write the device-perf cache", {log::text("error", written.error().message)});
    return;
  }
  log::info(kPerfCacheTarget, "saved the device verdict — later runs start on the winner immediately",
            {log::text("path", path.string()), log::text("decided", verdict.decided)});
}

}  // namespace vantlecor::inference
