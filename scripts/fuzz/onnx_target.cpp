// The fuzz target of the inference engine: loads the input as a model file and, when it
// loads, runs it once on small inputs that fit its declared inputs. Any error is a pass; a
// crash, a sanitizer report or a run past the time limit is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "onnx/model.h"

namespace {

using vantlecor::onnx::DType;
using vantlecor::onnx::Model;
using vantlecor::onnx::Port;
using vantlecor::onnx::Shape;
using vantlecor::onnx::Tensor;

constexpr std::int64_t kMaxInputElements = 1 << 12;  // over all inputs of one run

// A tensor fitting `port`: declared dimensions kept, open ones 3, an undeclared rank 1.
bool fuzz_input_for(const Port& port, std::int64_t& budget, Tensor& out) {
  Shape shape;
  if (port.rank < 0) {
    shape = {3};
  } else {
    for (std::int64_t d : port.dims) shape.push_back(d < 0 ? 3 : d);
    while (static_cast<std::int64_t>(shape.size()) < port.rank) shape.push_back(3);
  }
  std::int64_t count = 1;
  for (std::int64_t d : shape) {
    if (d > budget || (count *= d) > budget) return false;
  }
  budget -= count;
  const auto n = static_cast<std::size_t>(count);
  switch (port.type) {
    case DType::Float: {
      std::vector<float> values(n);
      for (std::size_t i = 0; i < n; ++i) values[i] = 0.25f * static_cast<float>(i % 7) - 0.5f;
      out = Tensor::floats(std::move(shape), values);
      return true;
    }
    case DType::Int64: {
      std::vector<std::int64_t> values(n);
      for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<std::int64_t>(i % 3);
      out = Tensor::int64s(std::move(shape), values);
      return true;
    }
    case DType::Bool: {
      std::vector<std::uint8_t> values(n, 1);
      out = Tensor::bools(std::move(shape), values);
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto model = Model::load_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!model) return 0;
  std::vector<std::pair<std::string, Tensor>> inputs;
  std::int64_t budget = kMaxInputElements;
  for (const Port& port : model->inputs()) {
    Tensor t;
    if (!fuzz_input_for(port, budget, t)) return 0;
    inputs.emplace_back(port.name, std::move(t));
  }
  (void)model->run(inputs);  // an error is as good as a result: only a crash or a hang fails
  return 0;
}
