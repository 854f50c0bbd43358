// The operators' kernels. Each reads its node's inputs, checks their types and shapes, and
// writes its outputs into tensors the context hands out (buffers reused from earlier runs).
// Run on the model's run thread; a kernel may split its work with the context's Parallel.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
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
// the products at long sequences). Branch-free and inline, so the loops that call them are
// vectorised.
inline float fast_exp(float x) {
  // e^x = 2^n * e^r with r in [-ln2/2, ln2/2]; e^r by its degree-6 Taylor polynomial. n is
  // rounded with the 1.5 * 2^23 trick, so no float-to-integer conversion happens (NaN passes).
  const float xc = std::min(std::max(x, -87.3f), 88.7f);
  const float shifted = xc * 1.44269504089f + 12582912.0f;
  const float n = shifted - 12582912.0f;
  const float r = (xc - n * 0.693145751953125f) - n * 1.428606765330187e-06f;
  float p = 1.0f / 720.0f;
  p = p * r + 1.0f / 120.0f;
  p = p * r + 1.0f / 24.0f;
  p = p * r + 1.0f / 6.0f;
  p = p * r + 0.5f;
  p = p * r + 1.0f;
  p = p * r + 1.0f;
  const std::uint32_t k = std::bit_cast<std::uint32_t>(shifted) - 0x4B400000u;  // n as an integer
  const float scaled = p * std::bit_cast<float>((k + 127u) << 23);
  const float result = x > 88.7f ? INFINITY : (x < -87.3f ? 0.0f : scaled);
  return x != x ? x : result;
}

inline float fast_erf(float x) {
  // Abramowitz and Stegun 7.1.26 (absolute error below 1.5e-7), odd in x.
  const float a = std::fabs(x);
  const float t = 1.0f / (1.0f + 0.3275911f * a);
  float p = 1.061405429f;
  p = p * t - 1.453152027f;
  p = p * t + 1.421413741f;
  p = p * t - 0.284496736f;
  p = p * t + 0.254829592f;
  const float y = 1.0f - p * t * fast_exp(-a * a);
  return std::copysign(y, x);
}

// The least work a slice of a split must hold to outweigh waking a worker (a few tens of
// microseconds): in flops for products, in elements for element-wise and row kernels.
inline constexpr std::int64_t kSliceFlops = std::int64_t{1} << 22;
inline constexpr std::int64_t kSliceElements = std::int64_t{1} << 15;
// The grain (items per slice) for items of `per_item` work each, so smaller work stays on the
// calling thread.
inline std::int64_t grain_for(std::int64_t per_item, std::int64_t min_work) {
  return std::max<std::int64_t>(1, min_work / std::max<std::int64_t>(per_item, 1));
}

// Reads an int64 tensor's values as a vector (shape inputs, axes).
std::vector<std::int64_t> int64_list(const Tensor& t);
// The error for an input of the wrong element type.
base::Status expect_type(const Tensor& t, DType type, const char* what);
// Normalises `axis` against `rank`, or fails.
base::Result<std::int64_t> normalise_axis(std::int64_t axis, std::int64_t rank);

}  // namespace vantlecor::onnx
