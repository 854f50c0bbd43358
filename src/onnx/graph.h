// The engine's own form of a loaded model: every tensor of the file (inputs, weights, node
// outputs, If branches' values too) is one numbered Value; nodes refer to values by number.
// Built by the loader, read by the executor. Not thread-safe: the owning model's run thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "onnx/tensor.h"

namespace vantlecor::onnx {

enum class Op : std::uint8_t {
  Add,
  Cast,
  Concat,
  Constant,
  ConstantOfShape,
  Conv,
  Div,
  Equal,
  Erf,
  Gather,
  Identity,
  If,
  LayerNormalization,
  LSTM,
  MatMul,
  Mul,
  Not,
  Pad,
  Pow,
  ReduceMean,
  Relu,
  Reshape,
  Shape,
  Sigmoid,
  Size,
  Slice,
  Softmax,
  Sqrt,
  Squeeze,
  Sub,
  Transpose,
  Unsqueeze,
  // Made at load by fusing a chain of the file's nodes (fuse.cpp); never read from a file.
  Attention,   // Q, K, V in [batch, length, heads, size], optional additive mask -> [batch, length, heads, size]
  MatMulBias,  // MatMul by a rank-2 weight, then Add of a row of biases
  Gelu,        // (x * (erf(x / a) + b)) * c with the constants a, b, c
};

const char* op_name(Op op);

// Attribute values of one node, as its operator reads them (only the ones it has are set).
struct Attributes {
  std::int64_t axis = 0;
  std::int64_t to = 1;                // Cast
  std::int64_t keepdims = 1;          // ReduceMean
  std::int64_t hidden_size = 0;       // LSTM
  float epsilon = 1e-5f;              // LayerNormalization
  float alpha = 1.0f;                 // Attention: the scores' scale
  std::vector<float> constants;       // Gelu: a, b, c
  bool reflect = false;               // Pad: "reflect" (else "constant")
  std::vector<std::int64_t> ints;     // Transpose perm, ReduceMean axes (empty: all)
  std::vector<std::int64_t> pads;     // Conv
  std::vector<std::int64_t> strides;  // Conv
  std::vector<std::int64_t> kernel;   // Conv
  int value = -1;                     // Constant, ConstantOfShape: the value number of the attribute's tensor
};

struct Graph;

struct Node {
  Op op = Op::Identity;
  std::string name;
  std::vector<int> inputs;  // -1 for an input left out
  std::vector<int> outputs;
  Attributes attrs;
  std::unique_ptr<Graph> then_branch;  // If
  std::unique_ptr<Graph> else_branch;
};

struct Graph {
  std::vector<Node> nodes;
  std::vector<int> outputs;
  // Per node: the values whose last use in this graph is that node (released after it).
  std::vector<std::vector<int>> release_after;
  // The outputs this graph's own nodes make (an If releases them once it has copied them).
  std::vector<int> own_outputs;
};

// Appends every value `node` reads, its If branches' reads included (model.cpp).
void collect_node_reads(const Node& node, std::vector<int>& into);

struct Value {
  std::string name;
  Tensor tensor;
  bool constant = false;  // a weight, a Constant or computed from them at load
  bool defined = false;   // set when the value has been computed in this run
};

}  // namespace vantlecor::onnx
