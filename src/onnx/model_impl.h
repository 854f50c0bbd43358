// What a loaded Model holds, shared by the loader (proto_load.cpp) and the executor
// (model.cpp). Touched by the model's run thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "onnx/graph.h"
#include "onnx/model.h"
#include "onnx/parallel.h"

namespace vantlecor::onnx {

// If branches nest at most this deep.
inline constexpr int kMaxIfDepth = 8;

// The work a run may do, in units of about one multiply-add or one element read or written:
// kWorkFloor plus kWorkFactor x (weights + inputs) x inputs, counted in elements. A real run's
// products come to about weights x inputs (every token through every weight) plus the
// attention's square in the sequence length, well inside; a small file whose nodes blow small
// inputs up into huge tensors again and again is stopped. Folding at load gets kWorkFloor plus
// kWorkFactor x weights.
inline constexpr double kWorkFloor = double(std::int64_t{1} << 24);
inline constexpr double kWorkFactor = 4.0;

class ModelImpl {
 public:
  std::vector<Value> values;
  Graph graph;
  std::vector<Port> inputs, outputs;
  std::vector<int> input_ids, output_ids;
  std::vector<Buffer> pool;  // buffers of released values, reused by later nodes and runs
  Buffer scratch;            // a kernel's own working room
  std::unique_ptr<Parallel> parallel;
  double weight_elements = 0;  // of the constants a run reads, counted at load
  double work_done = 0;        // this run's (or the folding's) work so far
  double work_bound = 0;       // and its bound

  // Starts counting a run's work against its bound for `input_elements`.
  void begin_run_work(double input_elements);

  // After parsing: computes the constant parts and plans when each value is released.
  base::Status prepare(int threads);
  base::Status run_graph(const Graph& graph);

 private:
  base::Status run_node(const Node& node);
  base::Status run_if(const Node& node);
  base::Status fold_constants(Graph& graph);
  void plan_releases(Graph& graph);
  void release(int id);
};

// Parses and checks the file's bytes (protobuf stays inside this call).
base::Result<std::unique_ptr<ModelImpl>> parse_model(std::string_view bytes);

}  // namespace vantlecor::onnx
