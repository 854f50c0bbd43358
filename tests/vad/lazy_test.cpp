// Voice-activity verdicts on the Silero model against the reference runtime's probabilities
// fed through the same rule, and every way the gate fails open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/fs.h"
#include "support/build_paths.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "vad/lazy.h"

namespace vantlecor::vad::test {
namespace {

std::filesystem::path vad_data(const std::string& name) { return vantlecor::test::onnx_test_data_dir() / name; }

std::vector<float> vad_floats(const std::string& name) {
  std::ifstream in(vad_data(name), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> out(bytes.size() / sizeof(float));
  std::copy_n(bytes.data(), out.size() * sizeof(float), reinterpret_cast<char*>(out.data()));
  return out;
}

// The reference runtime's probability of each window of `audio` (state carried from zeros).
std::vector<float> oracle_probabilities(const std::string& audio) {
  const auto rows = vad_floats(audio + ".oracle.bin");
  std::vector<float> p;
  for (std::size_t i = 0; i < rows.size(); i += 257) p.push_back(rows[i]);
  return p;
}

// The rule, applied to the reference probabilities of the first `windows` windows.
bool oracle_verdict(const std::vector<float>& p, std::size_t windows, std::uint32_t ms) {
  const auto n =
      std::count_if(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(windows), [](float v) { return v >= 0.5f; });
  return n >= std::max<std::uint32_t>(1, ms / 32);
}

std::shared_ptr<LazyVad> silero() { return std::make_shared<LazyVad>(vad_data("silero_vad_v5.onnx")); }

TEST(VadVerdicts, AgreeWithTheReferenceProbabilitiesThroughTheSameRule) {
  auto vad = silero();
  const auto speech = vad_floats("speech.f32");
  const auto speech_p = oracle_probabilities("speech");
  EXPECT_EQ(vad_speech_probability(*vad, speech, 160), std::optional(true));
  EXPECT_TRUE(oracle_verdict(speech_p, speech_p.size(), 160));
  EXPECT_EQ(vad_speech_probability(*vad, vad_floats("silence.f32"), 160), std::optional(false));
  EXPECT_EQ(vad_speech_probability(*vad, vad_floats("noise.f32"), 160), std::optional(false));

  struct Case {
    const char* audio;
    std::uint32_t ms;
  };
  for (const Case c : {Case{"speech100", 160}, Case{"speech100", 20}, Case{"speech513", 20}, Case{"speech513", 64}}) {
    const auto p = oracle_probabilities(c.audio);
    ASSERT_EQ(p.size(), std::string(c.audio) == "speech100" ? 1u : 2u);
    EXPECT_EQ(vad_speech_probability(*vad, vad_floats(std::string(c.audio) + ".f32"), c.ms),
              std::optional(oracle_verdict(p, p.size(), c.ms)))
        << c.audio << " at " << c.ms << " ms";
  }
}

TEST(VadVerdicts, SixtyFourMillisecondsNeedTwoWindowsAndTwentyNeedOne) {
  auto vad = silero();
  const auto speech = vad_floats("speech.f32");
  const auto p = oracle_probabilities("speech");
  // The shortest starts of the speech holding exactly one, then two, windows at 0.5 or more.
  std::size_t one = 0, two = 0;
  for (std::size_t n = 1; n <= p.size() && two == 0; ++n) {
    const auto count =
        std::count_if(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n), [](float v) { return v >= 0.5f; });
    if (count == 1 && one == 0) one = n;
    if (count == 2) two = n;
  }
  ASSERT_TRUE(one > 0 && two > one);
  const std::span<const float> with_one(speech.data(), one * 512), with_two(speech.data(), two * 512);
  EXPECT_EQ(vad_speech_probability(*vad, with_one, 20), std::optional(true));
  EXPECT_EQ(vad_speech_probability(*vad, with_one, 64), std::optional(false));
  EXPECT_EQ(vad_speech_probability(*vad, with_two, 64), std::optional(true));
  EXPECT_EQ(vad_speech_probability(*vad, with_two, 160), std::optional(false));
}

TEST(VadVerdicts, NoSamplesGiveFalseAfterTheLoadAndNonFiniteSamplesRunWithoutHarm) {
  vantlecor::test::LogCapture logs;
  auto vad = silero();
  EXPECT_EQ(vad_speech_probability(*vad, {}, 160), std::optional(false));
  EXPECT_EQ(logs.count("Silero VAD model loaded"), 1);
  std::vector<float> odd(1500, NAN);
  odd[3] = INFINITY;
  odd[700] = -INFINITY;
  EXPECT_TRUE(vad_speech_probability(*vad, odd, 20).has_value());
}

TEST(VadFailingOpen, NoFileGivesNoVerdictWithoutLoadingOrLogging) {
  vantlecor::test::LogCapture logs;
  vantlecor::test::TempDir dir;
  LazyVad vad(dir.path() / "whisper" / "silero_vad.onnx");
  EXPECT_FALSE(vad_wait_ready(vad));
  EXPECT_EQ(vad_speech_probability(vad, std::vector<float>(1024, 0.1f), 160), std::nullopt);
  EXPECT_FALSE(vad.slot.lock()->has_value());
  vad_prewarm(std::make_shared<LazyVad>(vad.model_path));
  EXPECT_TRUE(logs.messages(kTarget).empty());
}

TEST(VadFailingOpen, ACorruptFileWarnsOnEveryCallAndTheLoadIsRetried) {
  vantlecor::test::LogCapture logs;
  vantlecor::test::TempDir dir;
  const auto path = dir.path() / "silero_vad.onnx";
  ASSERT_TRUE(base::write_file_atomic(path, "not a model at all"));
  LazyVad vad(path);
  EXPECT_TRUE(vad_wait_ready(vad));
  for (int call = 0; call < 2; ++call)
    EXPECT_EQ(vad_speech_probability(vad, std::vector<float>(512, 0.1f), 160), std::nullopt);
  EXPECT_EQ(logs.messages(kTarget),
            (std::vector<std::string>{"loading Silero VAD model", "VAD: model load failed — failing open (no gate)",
                                      "loading Silero VAD model", "VAD: model load failed — failing open (no gate)"}));
  const auto warning = logs.find("VAD: model load failed — failing open (no gate)");
  EXPECT_EQ(warning->fields.at("error"),
            "failed to load Silero VAD model from " + path.string() + ": not an ONNX model (the file does not parse)");
  EXPECT_EQ(warning->level, log::Level::Warn);
  vad_prewarm(std::make_shared<LazyVad>(path));
  EXPECT_EQ(logs.count("VAD: pre-warm failed"), 1);
}

TEST(VadFailingOpen, FaultyOutputsWarnThatInferenceFailed) {
  struct Case {
    const char* model;
    const char* error;
  };
  for (const Case c : {Case{"vad_state255", "failed to rebuild VAD state"},
                       Case{"vad_no_output", "failed to extract VAD output tensor: no output named \"output\""},
                       Case{"vad_no_state", "failed to extract VAD state tensor: no output named \"stateN\""}}) {
    vantlecor::test::LogCapture logs;
    LazyVad vad(vad_data(std::string("hostile/") + c.model + ".onnx"));
    EXPECT_EQ(vad_speech_probability(vad, std::vector<float>(600, 0.3f), 20), std::nullopt) << c.model;
    const auto warning = logs.find("VAD: inference failed — failing open (no gate)");
    ASSERT_TRUE(warning.has_value()) << c.model;
    EXPECT_EQ(warning->target, kTarget);
    EXPECT_EQ(warning->fields.at("error"), c.error);
  }
}

TEST(VadFailingOpen, TwoThreadsAtOnceLoadOnceAndThePrewarmLoadsOnce) {
  vantlecor::test::LogCapture logs;
  auto vad = silero();
  const auto speech = vad_floats("speech.f32");
  std::optional<bool> first, second;
  {
    std::jthread a([&] { first = vad_speech_probability(*vad, speech, 160); });
    std::jthread b([&] { second = vad_speech_probability(*vad, speech, 160); });
  }
  EXPECT_EQ(first, std::optional(true));
  EXPECT_EQ(second, std::optional(true));
  EXPECT_EQ(logs.count("loading Silero VAD model"), 1);

  vantlecor::test::LogCapture prewarm_logs;
  auto fresh = silero();
  start_vad_prewarm(fresh).stop();
  EXPECT_TRUE(fresh->slot.lock()->has_value());
  EXPECT_EQ(vad_speech_probability(*fresh, {}, 160), std::optional(false));
  EXPECT_EQ(prewarm_logs.count("loading Silero VAD model"), 1);
  EXPECT_EQ(prewarm_logs.find("loading Silero VAD model")->fields.at("model_path"), fresh->model_path.string());
}

}  // namespace
}  // namespace vantlecor::vad::test
