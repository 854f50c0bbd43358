// The engine against the references: torch's own outputs and the independent runtime's, for
// the BERT exports at both opsets (batch 1, batch 3 right-padded; four lengths), and the Silero
// model window by window with its state carried, on speech, silence and noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "onnx/model.h"
#include "onnx_data.h"

namespace vantlecor::onnx::test {
namespace {

constexpr float kTolerance = 1e-4f;

struct BertParam {
  const char* tag;
  int threads;
};

class BertReference : public ::testing::TestWithParam<BertParam> {};

TEST_P(BertReference, EveryCaseMatchesTorchAndTheReferenceRuntime) {
  const BertParam p = GetParam();
  auto model = Model::load(data_file(std::string("bert_tiny_") + p.tag + ".onnx"), p.threads);
  ASSERT_TRUE(model) << model.error().message;
  const auto cases = read_json(data_file("cases.json"))["cases"];
  ASSERT_EQ(cases.size(), 8u);
  for (const auto& c : cases) {
    const std::string name = c["name"];
    auto out = model->run(bert_inputs(c));
    ASSERT_TRUE(out) << name << ": " << out.error().message;
    const Tensor& hidden = out->values.at(0);
    EXPECT_EQ(out->names.at(0), "last_hidden_state");
    EXPECT_EQ(hidden.shape(), (Shape{c["batch"], c["length"], 64})) << name;
    EXPECT_LE(max_abs_diff(hidden.float_values(), read_floats(data_file(name + ".torch.bin"))), kTolerance) << name;
    EXPECT_LE(max_abs_diff(hidden.float_values(), read_floats(data_file(name + "." + p.tag + ".bin"))), kTolerance)
        << name;
  }
}

// The two-layer exports run each layer's GELU and its six biased products as fused kernels,
// with nothing of those chains left to run.
TEST(BertFusion, EachLayerRunsItsAttentionGeluAndBiasedProductsFused) {
  for (const char* tag : {"op14", "op17"}) {
    SCOPED_TRACE(tag);
    auto model = Model::load(data_file(std::string("bert_tiny_") + tag + ".onnx"));
    ASSERT_TRUE(model) << model.error().message;
    const std::vector<std::string> kernels = model->kernel_names();
    const auto count = [&](std::string_view name) { return std::count(kernels.begin(), kernels.end(), name); };
    EXPECT_EQ(count("Gelu (fused)"), 2);
    EXPECT_EQ(count("MatMul+Add (fused)"), 12);
    EXPECT_EQ(count("Erf"), 0);
    // Attention too, though the export's reshape reads the context's shape.
    EXPECT_EQ(count("Attention (fused)"), 2);
    EXPECT_EQ(count("Softmax"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Opsets, BertReference,
                         ::testing::Values(BertParam{"op14", 1}, BertParam{"op17", 1}, BertParam{"op17", 3}),
                         [](const auto& info) {
                           return std::string(info.param.tag) + "_threads" + std::to_string(info.param.threads);
                         });

TEST(BertReference, TheWideOneLayerModelLoadsAndRuns) {
  auto model = Model::load(data_file("bert_384_op17.onnx"), 2);
  ASSERT_TRUE(model) << model.error().message;
  const auto cases = read_json(data_file("cases.json"))["cases"];
  auto out = model->run(bert_inputs(cases[1]));
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->values[0].shape(), (Shape{1, 7, 384}));
}

class SileroReference : public ::testing::TestWithParam<const char*> {};

TEST_P(SileroReference, WindowByWindowWithTheStateCarried) {
  auto model = Model::load(data_file("silero_vad_v5.onnx"));
  ASSERT_TRUE(model) << model.error().message;
  const auto samples = read_floats(data_file(std::string(GetParam()) + ".f32"));
  const auto oracle = read_floats(data_file(std::string(GetParam()) + ".oracle.bin"));
  const std::size_t windows = (samples.size() + 511) / 512;
  ASSERT_EQ(oracle.size(), windows * 257);
  std::vector<float> state(256, 0.0f);
  for (std::size_t w = 0; w < windows; ++w) {
    std::vector<float> window(512, 0.0f);
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(w * 512),
              samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), w * 512 + 512)), window.begin());
    auto out = model->run(silero_inputs(window, state));
    ASSERT_TRUE(out) << "window " << w << ": " << out.error().message;
    const Tensor* prob = out->find("output");
    const Tensor* next = out->find("stateN");
    ASSERT_TRUE(prob != nullptr && next != nullptr);
    const std::span<const float> want(oracle.data() + w * 257, 257);
    ASSERT_LE(std::fabs(prob->float_values()[0] - want[0]), kTolerance) << "window " << w;
    ASSERT_LE(max_abs_diff(next->float_values(), want.subspan(1)), kTolerance) << "window " << w;
    state.assign(next->float_values().begin(), next->float_values().end());
  }
}

INSTANTIATE_TEST_SUITE_P(Audio, SileroReference, ::testing::Values("speech", "silence", "noise"));

}  // namespace
}  // namespace vantlecor::onnx::test
