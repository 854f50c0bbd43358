// Our own CPU inference engine for the program's two ONNX models: the text embedder (a
// BERT-style encoder) and the Silero voice-activity model. A model file is read and checked
// once by Model::load, then run as often as needed. Written here because no packaged runtime
// fits (none in Debian 12); the file is parsed with libonnx's protobuf classes and the matrix
// products go to OpenBLAS (its own thread count held at 1: the engine splits rows and heads
// over its model's threads).
//
// Only what the two models use is accepted, and a file asking for anything else is refused at
// load, naming it:
//   opsets: the default domain ("" or "ai.onnx") at versions 14 to 17;
//   operators: Add Cast Concat Constant ConstantOfShape Conv Div Equal Erf Gather Identity If
//     LayerNormalization LSTM MatMul Mul Not Pad Pow ReduceMean Relu Reshape Shape Sigmoid
//     Size Slice Softmax Sqrt Squeeze Sub Transpose Unsqueeze;
//   element types: float32, int64, bool.
// A hostile file gives an error, never a crash: initializer sizes, dimensions and shape
// products are checked at load, the graph must be in order (each input defined before its
// node, names unique, If branches alike and nested at most 8 deep), external data is refused,
// and at run every kernel checks its shapes and indices; no tensor may pass 1 GiB.
//
// Threads: a Model is run by one thread at a time (callers hold their own lock); during a run
// it uses its own worker threads, `threads` - 1 of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "onnx/tensor.h"

namespace vantlecor::onnx {

class ModelImpl;

// The operators the engine runs, in alphabetical order.
std::vector<std::string> supported_operators();

// A declared input or output of the model: its element type and rank (-1: not declared).
struct Port {
  std::string name;
  DType type = DType::Float;
  std::int64_t rank = -1;
  Shape dims;  // -1 for a dimension given by name or not at all
};

struct Outputs {
  std::vector<std::string> names;
  std::vector<Tensor> values;
  // The output named `name`, or nullptr.
  const Tensor* find(std::string_view name) const;
};

class Model {
 public:
  // Reads and checks the file at `path`; `threads` (at least 1) run each product. Worker
  // threads that cannot be started give an error of kind base::kThreadStart.
  static base::Result<Model> load(const std::filesystem::path& path, int threads = 1);
  // The same from the file's bytes.
  static base::Result<Model> load_bytes(std::string_view bytes, int threads = 1);

  Model(Model&&) noexcept;
  Model& operator=(Model&&) noexcept;
  ~Model();

  const std::vector<Port>& inputs() const;
  const std::vector<Port>& outputs() const;
  // The kernels a run walks through, in order, after folding and fusion ("Attention (fused)",
  // "MatMul", ...); a branch of an If counts as its If.
  std::vector<std::string> kernel_names() const;

  // Runs the model on named inputs, each checked against its declared type and rank, and
  // gives every output, by position and by name.
  base::Result<Outputs> run(const std::vector<std::pair<std::string, Tensor>>& inputs);

 private:
  explicit Model(std::unique_ptr<ModelImpl> impl);
  std::unique_ptr<ModelImpl> impl_;
};

}  // namespace vantlecor::onnx
