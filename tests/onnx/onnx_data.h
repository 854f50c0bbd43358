// Reading the engine's test data (made once per build folder): float files, the BERT cases
// and their inputs, and the largest difference between two outputs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "onnx/model.h"
#include "support/build_paths.h"

namespace vantlecor::onnx::test {

inline std::filesystem::path data_file(const std::string& name) { return vantlecor::test::onnx_test_data_dir() / name; }

inline std::vector<float> read_floats(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> out(bytes.size() / sizeof(float));
  std::copy_n(bytes.data(), out.size() * sizeof(float), reinterpret_cast<char*>(out.data()));
  return out;
}

inline nlohmann::json read_json(const std::filesystem::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in);
}

// The largest absolute difference; infinity when the sizes differ or a value is not finite.
inline float max_abs_diff(std::span<const float> a, std::span<const float> b) {
  if (a.size() != b.size()) return INFINITY;
  float worst = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const float d = std::fabs(a[i] - b[i]);
    if (!std::isfinite(d)) return INFINITY;
    worst = std::max(worst, d);
  }
  return worst;
}

inline std::vector<std::pair<std::string, Tensor>> bert_inputs(const nlohmann::json& c) {
  const Shape shape{c["batch"].get<std::int64_t>(), c["length"].get<std::int64_t>()};
  std::vector<std::pair<std::string, Tensor>> inputs;
  for (const char* name : {"input_ids", "attention_mask", "token_type_ids"}) {
    const auto values = c[name].get<std::vector<std::int64_t>>();
    inputs.emplace_back(name, Tensor::int64s(shape, values));
  }
  return inputs;
}

inline std::vector<std::pair<std::string, Tensor>> silero_inputs(std::span<const float> window,
                                                                 std::span<const float> state) {
  std::vector<std::pair<std::string, Tensor>> inputs;
  inputs.emplace_back("input", Tensor::floats({1, 512}, window));
  inputs.emplace_back("state", Tensor::floats({2, 1, 128}, state));
  const std::int64_t rate = 16000;
  inputs.emplace_back("sr", Tensor::int64s({}, std::span(&rate, 1)));
  return inputs;
}

}  // namespace vantlecor::onnx::test
