#include "vad/model.h"

#include <fmt/format.h>

namespace vantlecor::vad {

base::Result<onnx::Model> load_vad_session(const std::filesystem::path& path) {
  auto model = onnx::Model::load(path, 1);
  if (!model) {
    return base::fail(fmt::format("failed to load Silero VAD model from {}: {}", path.string(), model.error().message));
  }
  return model;
}

namespace {

// The float output named `name`, or the error after `prefix`. A model without it (the format
// allows any names) is refused rather than read at another position.
base::Result<const onnx::Tensor*> vad_output(const onnx::Outputs& outputs, const char* name, const char* prefix) {
  const onnx::Tensor* t = outputs.find(name);
  if (t == nullptr) return base::fail(fmt::format("{}no output named \"{}\"", prefix, name));
  if (t->type() != onnx::DType::Float) return base::fail(fmt::format("{}output \"{}\" is not float32", prefix, name));
  return t;
}

}  // namespace

base::Result<float> run_vad_window(onnx::Model& session, std::span<const float> window, std::vector<float>& state) {
  std::vector<std::pair<std::string, onnx::Tensor>> inputs;
  inputs.emplace_back("input", onnx::Tensor::floats({1, static_cast<std::int64_t>(kWindowSamples)}, window));
  inputs.emplace_back("state", onnx::Tensor::floats({2, 1, 128}, state));
  const std::int64_t rate = 16000;
  inputs.emplace_back("sr", onnx::Tensor::int64s({}, std::span(&rate, 1)));
  auto outputs = session.run(inputs);
  if (!outputs) return base::fail("VAD inference failed: " + outputs.error().message);
  const onnx::Tensor* probability = VTRY(vad_output(*outputs, "output", "failed to extract VAD output tensor: "));
  const onnx::Tensor* next = VTRY(vad_output(*outputs, "stateN", "failed to extract VAD state tensor: "));
  if (next->count() != static_cast<std::int64_t>(kStateValues)) return base::fail("failed to rebuild VAD state");
  state.assign(next->float_values().begin(), next->float_values().end());
  return probability->count() > 0 ? probability->float_values()[0] : 0.0f;
}

}  // namespace vantlecor::vad
