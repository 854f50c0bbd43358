// Load-time fusion of exact node chains into single kernels (attention, MatMul with its bias,
// GELU). Run once by the loader after constant folding, on the model's run thread.
#pragma once

#include <vector>

#include "onnx/graph.h"

namespace vantlecor::onnx {

// Rewrites `g` (and its branches) in place; a chain that does not match exactly is left alone.
void fuse_graph(std::vector<Value>& values, Graph& g);

}  // namespace vantlecor::onnx
