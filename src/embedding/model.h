// The text-embedding model: one text becomes 384 floats of unit length. The tokenizer file
// turns the text into ids (with the template's special tokens), the encoder runs on our own
// inference engine, and the attended tokens' hidden states are averaged and normalised.
// Stored vectors, queries, the voice gate's exemplars and watch matching all come from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/poison_lock.h"
#include "base/result.h"
#include "embedding/tokenizer.h"
#include "onnx/model.h"

namespace vantlecor::embedding {

inline constexpr std::size_t kDimension = 384;          // components of every vector
inline constexpr std::size_t kMaxSequenceLength = 512;  // tokens kept per text
inline constexpr const char* kThreadsVariable = "VANTLECOR_EMBED_THREADS";

using Vector = std::vector<float>;

// Reads an environment variable: its bytes, or none when it is unset.
using EnvGetter = std::function<std::optional<std::string>(const char* name)>;
// The process environment.
std::optional<std::string> process_env(const char* name);

// The engine's thread count from VANTLECOR_EMBED_THREADS: an optional "+" then decimal digits
// only, valid UTF-8, no overflow and above 0; anything else (unset included) gives 1.
std::uint64_t embed_threads(const EnvGetter& env);

// One loaded model. `session` is the engine behind its lock: one inference at a time.
class EmbeddingModel {
 public:
  // Load in order: the thread count, the engine's model (it must take int64 inputs
  // "input_ids", "attention_mask" and "token_type_ids"), then the tokenizer file. Errors:
  // "failed to set intra_threads: ...", "failed to load ONNX model from {path}: ...",
  // "failed to load tokenizer: ...". Blocking; logs nothing.
  static base::Result<EmbeddingModel> load(const std::filesystem::path& model_path,
                                           const std::filesystem::path& tokenizer_path,
                                           const EnvGetter& env = process_env);

  EmbeddingModel(EmbeddingModel&&) = default;

  // The vector of `text` (any length, may be empty). Blocking; runs one inference. Errors:
  // "tokenization failed: ...", "session lock poisoned: ...", "ONNX batch inference failed: ...",
  // "failed to extract batch output tensor: ...".
  base::Result<Vector> embed(std::string_view text);

  // The same from finished ids and mask (cut to 512 here), for the tests and the benchmark.
  base::Result<Vector> embed_ids(std::vector<std::uint32_t> ids, std::vector<std::uint32_t> mask);

  const Tokenizer& tokenizer() const { return tokenizer_; }

 private:
  EmbeddingModel(onnx::Model session, Tokenizer tokenizer);
  Tokenizer tokenizer_;
  std::unique_ptr<base::Poisonable<onnx::Model>> session_;
};

// Masked mean over the rows of `hidden` ([length][kDimension], row p weighted by mask[p]),
// then L2-normalised; an all-zero result stays zero.
Vector mean_pool_normalize(std::span<const float> hidden, std::span<const std::int64_t> mask);

}  // namespace vantlecor::embedding
