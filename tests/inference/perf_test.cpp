// The device verdict from measured speeds, and its cache file beside the model.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "base/fs.h"
#include "inference/perf.h"
#include "inference/perf_cache.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vantlecor::inference {
namespace {

constexpr std::string_view kPerfCacheTestTarget = "vantlecor_desktop_lib::inference::perf_cache";

TEST(DeviceVerdict, DecidedFromTheSpeedsCompletionsReport) {
  const struct {
    const char* name;
    std::vector<std::tuple<bool, std::uint32_t, double>> reports;  // excluded, tokens, speed
    std::optional<DeviceMode> verdict;
    std::uint32_t gpu_rate;
    std::uint32_t cpu_rate;
  } cases[] = {
      {"too few tokens", {{false, 23, 10.0}}, std::nullopt, 0, 0},
      {"enough tokens", {{false, 24, 10.004}}, std::nullopt, 1000, 0},
      {"not a speed",
       {{false, 100, 0.0}, {false, 100, -3.0}, {false, 100, NAN}, {false, 100, INFINITY}},
       std::nullopt,
       0,
       0},
      {"gpu clearly fast", {{false, 50, 25.0}}, DeviceMode::Gpu, 2500, 0},
      {"a tie keeps the gpu", {{false, 50, 24.9}, {true, 50, 28.6}}, DeviceMode::Gpu, 2490, 2860},
      {"cpu faster by more than 15%", {{false, 50, 24.9}, {true, 50, 28.7}}, DeviceMode::CpuOnly, 2490, 2870},
      {"the best speed counts", {{false, 50, 9.0}, {false, 50, 12.0}, {false, 50, 11.0}}, std::nullopt, 1200, 0},
      {"clamped", {{true, 50, 1e12}}, std::nullopt, 0, 4294967295u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DevicePerfState state;
    for (const auto& [excluded, tokens, speed] : c.reports) {
      state.gpu_excluded_now = excluded;
      measure_device_ab(state, tokens, speed);
    }
    EXPECT_EQ(state.decided(), c.verdict);
    EXPECT_EQ(state.gpu_rate.load(), c.gpu_rate);
    EXPECT_EQ(state.cpu_only_rate.load(), c.cpu_rate);
  }
}

TEST(DeviceVerdict, ConcurrentReportsKeepTheHighestRate) {
  DevicePerfState state;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) measure_device_ab(state, 30, (t * 1000 + i) / 1000.0);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(state.gpu_rate.load(), 800u);
}

TEST(DevicePerfCache, ReadStrictlyWrittenInItsOrder) {
  EXPECT_EQ(parse_cached_verdict(R"({"decided":"gpu","extra":1,"fingerprint":"f","gpu_tok_per_sec":null})"),
            (CachedVerdict{"f", std::nullopt, std::nullopt, "gpu"}));
  EXPECT_EQ(parse_cached_verdict(R"(["f", 12.5, 30, "cpu_only"])"), (CachedVerdict{"f", 12.5, 30.0, "cpu_only"}));
  for (const char* bad :
       {R"({"decided":"gpu"})", R"({"fingerprint":"f"})", R"({"fingerprint":"f","decided":"gpu","decided":"gpu"})",
        R"({"fingerprint":1,"decided":"gpu"})", R"({"fingerprint":"f","decided":"gpu","gpu_tok_per_sec":"9"})",
        R"(["f", 1, 2])", "[]", "nope"}) {
    EXPECT_FALSE(parse_cached_verdict(bad)) << bad;
  }
  EXPECT_EQ(cached_verdict_json({"a|1|engine-b3|none", 24.9, std::nullopt, "gpu"}),
            "{\n  \"fingerprint\": \"a|1|engine-b3|none\",\n  \"gpu_tok_per_sec\": 24.9,\n"
            "  \"cpu_only_tok_per_sec\": null,\n  \"decided\": \"gpu\"\n}");
}

class DevicePerfFolder : public ::testing::Test {
 protected:
  DevicePerfFolder() {
    std::ofstream(model()) << "12345";
    std::ofstream(dir.path() / "engine-b9000.ok") << "b9000";
    std::ofstream(dir.path() / "engine-b4000.ok") << "b4000";
    std::ofstream(dir.path() / "engine.txt") << "";
    profile.gpus = {{"Integrated", 0x8086, 0, 2048, false},
                    {"Discrete One", 0x10de, 8192, 0, true},
                    {"Discrete Two", 0x10de, 8192, 0, true}};
  }
  std::filesystem::path model() const { return dir.path() / "model.gguf"; }
  std::filesystem::path cache() const { return dir.path() / "device-perf.json"; }

  test::TempDir dir;
  hardware::HardwareProfile profile;
  test::LogCapture logs;
};

TEST_F(DevicePerfFolder, TheFingerprintNamesModelSizeEngineAndDiscreteGpu) {
  EXPECT_EQ(device_fingerprint(model(), profile), "model.gguf|5|engine-b4000.ok|Discrete One");
  EXPECT_EQ(device_fingerprint(dir.path() / "missing.gguf", {}), "missing.gguf|0|engine-b4000.ok|none");
  EXPECT_EQ(device_fingerprint(dir.path() / "nowhere" / "m.gguf", {}), "m.gguf|0|engine-unknown|none");
}

TEST_F(DevicePerfFolder, ASavedVerdictIsRestoredOnlyOnTheSameMachine) {
  DevicePerfState decided;
  decided.gpu_rate = 2490;
  decided.cpu_only_rate = 2870;
  decided.decide(DeviceMode::CpuOnly);
  save_device_verdict(decided, model(), profile);
  EXPECT_EQ(*base::read_file(cache()),
            "{\n  \"fingerprint\": \"model.gguf|5|engine-b4000.ok|Discrete One\",\n  \"gpu_tok_per_sec\": 24.9,\n"
            "  \"cpu_only_tok_per_sec\": 28.7,\n  \"decided\": \"cpu_only\"\n}");

  DevicePerfState restored;
  consult_device_cache(restored, model(), profile);
  EXPECT_EQ(restored.decided(), DeviceMode::CpuOnly);
  EXPECT_EQ(restored.gpu_rate.load(), 2490u);
  EXPECT_EQ(restored.cpu_only_rate.load(), 2870u);

  // Another graphics adapter, engine or model size: measured again.
  for (const auto& change : {std::function<void()>([&] { profile.gpus[1].name = "Discrete Three"; }),
                             std::function<void()>([&] { std::ofstream(dir.path() / "engine-a1.ok") << "a1"; }),
                             std::function<void()>([&] { std::ofstream(model(), std::ios::app) << "6"; })}) {
    change();
    logs.clear();
    DevicePerfState other;
    consult_device_cache(other, model(), profile);
    EXPECT_EQ(other.decided(), std::nullopt);
    EXPECT_EQ(logs.messages(kPerfCacheTestTarget),
              std::vector<std::string>{"model, engine or GPU changed since the last measurement — re-running the A/B"});
  }
}

TEST_F(DevicePerfFolder, ACacheThatCannotServeIsLoggedOrSilent) {
  const struct {
    std::optional<std::string> file;
    std::vector<std::string> logged;
  } cases[] = {
      {std::nullopt, {}},
      {"{broken", {"device-perf cache unreadable — re-measuring"}},
      {R"({"fingerprint":"model.gguf|5|engine-b4000.ok|Discrete One","decided":"auto"})",
       {"unrecognised cached verdict — re-measuring"}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(cache());
    if (c.file) std::ofstream(cache()) << *c.file;
    logs.clear();
    DevicePerfState state;
    consult_device_cache(state, model(), profile);
    EXPECT_EQ(state.decided(), std::nullopt);
    EXPECT_EQ(logs.messages(kPerfCacheTestTarget), c.logged);
  }
}

TEST_F(DevicePerfFolder, NoModelFolderNoFile) {
  DevicePerfState decided;
  decided.decide(DeviceMode::Gpu);
  save_device_verdict(decided, std::nullopt, profile);
  save_device_verdict(decided, std::filesystem::path("model.gguf"), profile);
  EXPECT_FALSE(std::filesystem::exists(cache()));
  EXPECT_FALSE(std::filesystem::exists("device-perf.json"));
}

}  // namespace
}  // namespace vantlecor::inference
