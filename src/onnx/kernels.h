// The operators' kernels. Each reads its node's inputs, checks their types and shapes, and
// writes its outputs into tensors the context hands out (buffers reused from earlier runs).
// Run on the model's run thread; a kernel may split its work with the context's Parallel.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "onnx/graph.h"
#include "onnx/parallel.h"
#include "onnx/tensor.h"

namespace vantlecor::onnx {

class KernelContext {
 public:
  KernelContext(std::vector<Value>& values, std::vector<Buffer>& pool, Buffer& scratch, Parallel& parallel,
                const Node& node)
      : values_(values), pool_(pool), scratch_(scratch), parallel_(parallel), node_(node) {}

  const Node& node() const { return node_; }
  Parallel& parallel() { return parallel_; }
  bool has(std::size_t i) const { return i < node_.inputs.size() && node_.inputs[i] >= 0; }
  const Tensor& in(std::size_t i) const { return values_[static_cast<std::size_t>(node_.inputs[i])].tensor; }
  // Output `i`, made `type` of `shape` in a buffer from the pool when one has room.
  base::Result<Tensor*> out(std::size_t i, DType type, Shape shape);
  // The value numbered `index` (an attribute's tensor), or nullptr for -1.
  const Tensor* value(int index) const {
    return index < 0 ? nullptr : &values_[static_cast<std::size_t>(index)].tensor;
  }
  // A buffer of at least `bytes` for a kernel's own use during this node.
  float* scratch(std::size_t bytes);

 private:
  std::vector<Value>& values_;
  std::vector<Buffer>& pool_;
  Buffer& scratch_;
  Parallel& parallel_;
  const Node& node_;
};

// Takes the pool's smallest buffer that holds `bytes`, else its largest (grown by reserve).
Buffer take_pooled_buffer(std::vector<Buffer>& pool, std::size_t bytes);

base::Status run_kernel(KernelContext& c);

// Element-wise kernels shared by the groups (kernels_math.cpp).
base::Status run_binary(KernelContext& c);
base::Status run_unary(KernelContext& c);
// Shape and data movement (kernels_shape.cpp).
base::Status run_shape_op(KernelContext& c);
// Products, normalisation and recurrences (kernels_nn.cpp).
base::Status run_nn_op(KernelContext& c);

// Polynomial approximations, accurate to float precision (the library calls cost as much as
// the products at long sequences).
float fast_exp(float x);
float fast_erf(float x);

// Reads an int64 tensor's values as a vector (shape inputs, axes).
std::vector<std::int64_t> int64_list(const Tensor& t);
// The error for an input of the wrong element type.
base::Status expect_type(const Tensor& t, DType type, const char* what);
// Normalises `axis` against `rank`, or fails.
base::Result<std::int64_t> normalise_axis(std::int64_t axis, std::int64_t rank);

}  // namespace vantlecor::onnx
