#include "embedding/model.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/error_kinds.h"
#include "base/text.h"

namespace vantlecor::embedding {

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::uint64_t embed_threads(const EnvGetter& env) {
  const std::optional<std::string> value = env(kThreadsVariable);
  if (!value || !base::is_valid_utf8(*value)) return 1;
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return 1;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 1;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return 1;  // overflow
    n = n * 10 + d;
  }
  return n > 0 ? n : 1;
}

namespace {

inline constexpr const char* kInputNames[] = {"input_ids", "attention_mask", "token_type_ids"};

base::Status check_embedding_inputs(const onnx::Model& model) {
  for (const char* name : kInputNames) {
    bool found = false;
    for (const onnx::Port& port : model.inputs())
      found = found || (port.name == name && port.type == onnx::DType::Int64);
    if (!found) return base::fail(fmt::format("the model has no int64 input named \"{}\"", name));
  }
  return {};
}

}  // namespace

EmbeddingModel::EmbeddingModel(onnx::Model session, Tokenizer tokenizer)
    : tokenizer_(std::move(tokenizer)), session_(std::make_unique<base::Poisonable<onnx::Model>>(std::move(session))) {}

base::Result<EmbeddingModel> EmbeddingModel::load(const std::filesystem::path& model_path,
                                                  const std::filesystem::path& tokenizer_path, const EnvGetter& env) {
  const std::uint64_t threads = embed_threads(env);
  if (threads > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
    return base::fail(
        fmt::format("failed to set intra_threads: {} threads is more than the engine can start", threads));
  }
  auto session = onnx::Model::load(model_path, static_cast<int>(threads));
  if (!session) {
    if (session.error().is(base::kThreadStart)) {
      return base::fail("failed to set intra_threads: " + session.error().message);
    }
    return base::fail(
        fmt::format("failed to load ONNX model from {}: {}", model_path.string(), session.error().message));
  }
  if (auto inputs = check_embedding_inputs(*session); !inputs) {
    return base::fail(
        fmt::format("failed to load ONNX model from {}: {}", model_path.string(), inputs.error().message));
  }
  // The tokenizer is read only once the model has loaded.
  auto tokenizer = Tokenizer::load(tokenizer_path);
  if (!tokenizer) return base::fail("failed to load tokenizer: " + tokenizer.error().message);
  return EmbeddingModel(std::move(*session), std::move(*tokenizer));
}

base::Result<Vector> EmbeddingModel::embed(std::string_view text) {
  auto encoding = tokenizer_.encode(text);
  if (!encoding) return base::fail("tokenization failed: " + encoding.error().message);
  return embed_ids(std::move(encoding->ids), std::move(encoding->attention_mask));
}

Vector mean_pool_normalize(std::span<const float> hidden, std::span<const std::int64_t> mask) {
  Vector v(kDimension, 0.0f);
  float weight = 0.0f;
  for (std::size_t p = 0; p < mask.size(); ++p) {
    const auto m = static_cast<float>(mask[p]);
    if (!(m > 0.0f)) continue;
    const float* row = hidden.data() + p * kDimension;
    for (std::size_t d = 0; d < kDimension; ++d) v[d] += m * row[d];
    weight += m;
  }
  if (weight > 0.0f) {
    for (float& x : v) x /= weight;
  }
  float squares = 0.0f;
  for (float x : v) squares += x * x;
  if (squares > 0.0f) {
    const float norm = std::sqrt(squares);
    for (float& x : v) x /= norm;
  }
  return v;
}

base::Result<Vector> EmbeddingModel::embed_ids(std::vector<std::uint32_t> ids, std::vector<std::uint32_t> mask) {
  // A plain cut of the finished encoding: special tokens at its end fall away with the rest.
  const std::size_t kept = std::min({ids.size(), mask.size(), kMaxSequenceLength});
  const std::size_t length = std::max<std::size_t>(kept, 1);
  std::vector<std::int64_t> input_ids(length, 0);
  std::vector<std::int64_t> attention(length, 0);
  const std::vector<std::int64_t> types(length, 0);
  for (std::size_t i = 0; i < kept; ++i) {
    input_ids[i] = ids[i];
    attention[i] = mask[i];
  }
  const onnx::Shape shape{1, static_cast<std::int64_t>(length)};
  std::vector<std::pair<std::string, onnx::Tensor>> inputs;
  inputs.emplace_back(kInputNames[0], onnx::Tensor::int64s(shape, input_ids));
  inputs.emplace_back(kInputNames[1], onnx::Tensor::int64s(shape, attention));
  inputs.emplace_back(kInputNames[2], onnx::Tensor::int64s(shape, types));

  auto session = session_->lock();
  if (session.poisoned()) return base::fail(base::poisoned_error("session lock poisoned: "));
  auto outputs = session->run(inputs);
  if (!outputs) return base::fail("ONNX batch inference failed: " + outputs.error().message);
  if (outputs->values.empty()) return base::fail("failed to extract batch output tensor: the model gave no output");
  const onnx::Tensor& hidden = outputs->values.front();
  if (hidden.type() != onnx::DType::Float) {
    return base::fail(fmt::format("failed to extract batch output tensor: expected float32, got {}",
                                  onnx::dtype_name(hidden.type())));
  }
  const onnx::Shape want{1, static_cast<std::int64_t>(length), static_cast<std::int64_t>(kDimension)};
  if (hidden.shape() != want) {
    return base::fail(fmt::format("failed to extract batch output tensor: expected [{}], got [{}]",
                                  fmt::join(want, ", "), fmt::join(hidden.shape(), ", ")));
  }
  return mean_pool_normalize(hidden.float_values(), attention);
}

}  // namespace vantlecor::embedding
