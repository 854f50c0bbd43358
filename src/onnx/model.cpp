#include "onnx/model.h"

#include <cblas.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/error_kinds.h"
#include "base/fs.h"
#include "onnx/fuse.h"
#include "onnx/kernels.h"
#include "onnx/model_impl.h"

namespace vantlecor::onnx {

Buffer take_pooled_buffer(std::vector<Buffer>& pool, std::size_t bytes) {
  if (pool.empty()) return {};
  auto best = pool.end();
  auto largest = pool.begin();
  for (auto it = pool.begin(); it != pool.end(); ++it) {
    if (it->capacity() >= bytes && (best == pool.end() || it->capacity() < best->capacity())) best = it;
    if (it->capacity() > largest->capacity()) largest = it;
  }
  auto pick = best != pool.end() ? best : largest;
  Buffer buffer = std::move(*pick);
  *pick = std::move(pool.back());
  pool.pop_back();
  return buffer;
}

base::Result<Tensor*> KernelContext::out(std::size_t i, DType type, Shape shape) {
  Value& v = values_[static_cast<std::size_t>(node_.outputs[i])];
  const std::int64_t count = VTRY(checked_count(shape, type));
  const std::size_t bytes = static_cast<std::size_t>(count) * element_size(type);
  if (v.tensor.capacity() < bytes) v.tensor.give_buffer(take_pooled_buffer(pool_, bytes));
  VTRY(v.tensor.reset(type, std::move(shape)));
  v.defined = true;
  return &v.tensor;
}

float* KernelContext::scratch(std::size_t bytes) {
  scratch_.reserve(bytes);
  return reinterpret_cast<float*>(scratch_.data());
}

base::Status run_kernel(KernelContext& c) {
  switch (c.node().op) {
    case Op::Add:
    case Op::Sub:
    case Op::Mul:
    case Op::Div:
    case Op::Pow:
    case Op::Equal: return run_binary(c);
    case Op::Sqrt:
    case Op::Erf:
    case Op::Relu:
    case Op::Sigmoid:
    case Op::Cast:
    case Op::Not:
    case Op::Gelu: return run_unary(c);
    case Op::MatMul:
    case Op::MatMulBias:
    case Op::Attention:
    case Op::Conv:
    case Op::LSTM:
    case Op::Softmax:
    case Op::LayerNormalization:
    case Op::ReduceMean: return run_nn_op(c);
    case Op::Constant: {
      const Tensor* value = c.value(c.node().attrs.value);
      Tensor* out = VTRY(c.out(0, value->type(), value->shape()));
      if (value->bytes() > 0) std::memcpy(out->data<std::byte>(), value->data<std::byte>(), value->bytes());
      return {};
    }
    case Op::If: return base::fail("If runs in the executor");
    default: return run_shape_op(c);
  }
}

void collect_node_reads(const Node& node, std::vector<int>& into) {
  for (int id : node.inputs) {
    if (id >= 0) into.push_back(id);
  }
  if (node.attrs.value >= 0) into.push_back(node.attrs.value);
  for (const Graph* branch : {node.then_branch.get(), node.else_branch.get()}) {
    if (branch == nullptr) continue;
    for (const Node& inner : branch->nodes) collect_node_reads(inner, into);
    into.insert(into.end(), branch->outputs.begin(), branch->outputs.end());
  }
}

namespace {

base::Status model_wrap(const Node& node, const base::Error& e) {
  return base::fail(fmt::format("node \"{}\" ({}): {}", node.name, op_name(node.op), e.message));
}

// Dimension `from_end` of `t` counted from the end (1: the last), as a double; 0 past its rank.
double model_dim(const Tensor& t, std::size_t from_end) {
  return from_end <= t.shape().size() ? static_cast<double>(t.shape()[t.shape().size() - from_end]) : 0.0;
}

// The work of `node` that its inputs' shapes tell before it runs: the multiply-adds of the
// products, the elements read by the rest. Its outputs are counted once it has made them.
double model_work_before(const Node& node, const std::vector<Value>& values) {
  auto in = [&](std::size_t i) -> const Tensor* {
    if (i >= node.inputs.size() || node.inputs[i] < 0) return nullptr;
    return &values[static_cast<std::size_t>(node.inputs[i])].tensor;
  };
  const Tensor* a = in(0);
  const Tensor* b = in(1);
  switch (node.op) {
    case Op::MatMul:
    case Op::MatMulBias:  // every row of one side meets every column of the other
      if (a == nullptr || b == nullptr) return 0;
      return std::max(static_cast<double>(a->count()) * model_dim(*b, 1),
                      static_cast<double>(b->count()) * model_dim(*a, 2));
    case Op::Conv:  // every output position of every filter reads the whole kernel
      if (a == nullptr || b == nullptr) return 0;
      return static_cast<double>(a->count()) * static_cast<double>(b->count()) / std::max(1.0, model_dim(*b, 2));
    case Op::Attention: {  // per batch item and head: lq x lk scores of d, then lq x lk times dv
      const Tensor* v = in(2);
      if (a == nullptr || b == nullptr || v == nullptr || a->rank() != 4 || b->rank() != 4 || v->rank() != 4) return 0;
      return static_cast<double>(a->count()) / std::max(1.0, model_dim(*a, 1)) * model_dim(*b, 3) *
             (model_dim(*a, 1) + model_dim(*v, 1));
    }
    case Op::LSTM: {  // every step: 4 gates of hidden from the input and the previous state
      if (a == nullptr) return 0;
      const double gates = 4.0 * static_cast<double>(node.attrs.hidden_size);
      const double rows = a->rank() == 3 ? model_dim(*a, 3) * model_dim(*a, 2) : 0.0;
      return rows * gates * (model_dim(*a, 1) + static_cast<double>(node.attrs.hidden_size));
    }
    default: {
      double read = 0;
      for (std::size_t i = 0; i < node.inputs.size(); ++i) {
        if (const Tensor* t = in(i)) read += static_cast<double>(t->count());
      }
      return read;
    }
  }
}

base::Status model_charge(double& done, double bound, double work) {
  done += work;
  if (done <= bound) return {};
  return base::fail(
      fmt::format("the run needs more work than its model and inputs call for (over {:.3g} units)", bound));
}

}  // namespace

void ModelImpl::begin_run_work(double input_elements) {
  work_done = 0;
  work_bound = kWorkFloor + kWorkFactor * (weight_elements + input_elements) * input_elements;
}

base::Status ModelImpl::run_node(const Node& node) {
  if (node.op == Op::If) return run_if(node);
  for (int id : node.inputs) {
    if (id >= 0 && !values[static_cast<std::size_t>(id)].defined && !values[static_cast<std::size_t>(id)].constant) {
      return base::fail(fmt::format("input \"{}\" has no value", values[static_cast<std::size_t>(id)].name));
    }
  }
  VTRY(model_charge(work_done, work_bound, model_work_before(node, values)));
  KernelContext context(values, pool, scratch, *parallel, node);
  VTRY(run_kernel(context));
  double made = 0;
  for (int id : node.outputs) made += static_cast<double>(values[static_cast<std::size_t>(id)].tensor.count());
  return model_charge(work_done, work_bound, made);
}

base::Status ModelImpl::run_if(const Node& node) {
  const Tensor& cond = values[static_cast<std::size_t>(node.inputs[0])].tensor;
  if (cond.type() != DType::Bool || cond.count() != 1) return base::fail("If condition must be one bool");
  const Graph& branch = cond.data<std::uint8_t>()[0] != 0 ? *node.then_branch : *node.else_branch;
  VTRY(run_graph(branch));
  KernelContext context(values, pool, scratch, *parallel, node);
  for (std::size_t i = 0; i < node.outputs.size(); ++i) {
    const Tensor& src = values[static_cast<std::size_t>(branch.outputs[i])].tensor;
    Tensor* out = VTRY(context.out(i, src.type(), src.shape()));
    if (src.bytes() > 0) std::memcpy(out->data<std::byte>(), src.data<std::byte>(), src.bytes());
  }
  for (int id : branch.own_outputs) release(id);
  return {};
}

void ModelImpl::release(int id) {
  Value& v = values[static_cast<std::size_t>(id)];
  if (v.constant || !v.defined) return;
  v.defined = false;
  if (v.tensor.capacity() > 0) pool.push_back(v.tensor.take_buffer());
}

base::Status ModelImpl::run_graph(const Graph& g) {
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    const Node& node = g.nodes[i];
    if (auto ran = run_node(node); !ran) return model_wrap(node, ran.error());
    for (int id : g.release_after[i]) release(id);
  }
  return {};
}

base::Status ModelImpl::fold_constants(Graph& g) {
  std::vector<Node> kept;
  for (Node& node : g.nodes) {
    const bool foldable = node.op != Op::If && std::all_of(node.inputs.begin(), node.inputs.end(), [&](int id) {
                            return id < 0 || values[static_cast<std::size_t>(id)].constant;
                          });
    if (!foldable) {
      if (node.then_branch) VTRY(fold_constants(*node.then_branch));
      if (node.else_branch) VTRY(fold_constants(*node.else_branch));
      kept.push_back(std::move(node));
      continue;
    }
    if (auto ran = run_node(node); !ran) return model_wrap(node, ran.error());
    for (int id : node.outputs) values[static_cast<std::size_t>(id)].constant = true;
  }
  g.nodes = std::move(kept);
  return {};
}

void ModelImpl::plan_releases(Graph& g) {
  std::unordered_map<int, std::size_t> last_use;
  std::unordered_set<int> outputs(g.outputs.begin(), g.outputs.end());
  g.release_after.assign(g.nodes.size(), {});
  std::vector<int> reads;
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    reads.clear();
    collect_node_reads(g.nodes[i], reads);
    for (int id : reads) last_use[id] = i;
    for (int id : g.nodes[i].outputs) last_use.try_emplace(id, i);  // never read: released at once
  }
  g.own_outputs.clear();
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    for (int id : g.nodes[i].outputs) {
      if (!outputs.contains(id)) {
        g.release_after[last_use[id]].push_back(id);
      } else {
        g.own_outputs.push_back(id);
      }
    }
  }
  // Values of enclosing graphs are released there; a node's own outputs are released here.
  for (Node& node : g.nodes) {
    if (node.then_branch) plan_releases(*node.then_branch);
    if (node.else_branch) plan_releases(*node.else_branch);
  }
}

base::Status ModelImpl::prepare(int threads) {
  openblas_set_num_threads(1);
  try {
    parallel = std::make_unique<Parallel>(threads);
  } catch (const std::system_error& e) {
    return base::fail(fmt::format("cannot start {} worker threads: {}", threads - 1, e.what()), base::kThreadStart);
  }
  // Folding is bounded by the file's own weights.
  double file_weights = 0;
  for (const Value& v : values) {
    if (v.constant) file_weights += static_cast<double>(v.tensor.count());
  }
  work_done = 0;
  work_bound = kWorkFloor + kWorkFactor * file_weights;
  VTRY(fold_constants(graph));
  fuse_graph(values, graph);
  // Constants that only fed folded nodes are dropped.
  std::vector<int> reads(graph.outputs);
  for (const Node& node : graph.nodes) collect_node_reads(node, reads);
  std::unordered_set<int> used(reads.begin(), reads.end());
  for (std::size_t id = 0; id < values.size(); ++id) {
    if (values[id].constant && !used.contains(static_cast<int>(id))) values[id].tensor = Tensor();
    if (values[id].constant) weight_elements += static_cast<double>(values[id].tensor.count());
  }
  plan_releases(graph);
  return {};
}

const Tensor* Outputs::find(std::string_view name) const {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return &values[i];
  }
  return nullptr;
}

Model::Model(std::unique_ptr<ModelImpl> impl) : impl_(std::move(impl)) {}
Model::Model(Model&&) noexcept = default;
Model& Model::operator=(Model&&) noexcept = default;
Model::~Model() = default;

const std::vector<Port>& Model::inputs() const { return impl_->inputs; }
const std::vector<Port>& Model::outputs() const { return impl_->outputs; }

std::vector<std::string> Model::kernel_names() const {
  std::vector<std::string> names;
  for (const Node& node : impl_->graph.nodes) names.emplace_back(op_name(node.op));
  return names;
}

base::Result<Model> Model::load(const std::filesystem::path& path, int threads) {
  auto bytes = base::read_file(path);
  if (!bytes) return base::fail(fmt::format("cannot read model file: {}", bytes.error().chain()));
  return load_bytes(*bytes, threads);
}

base::Result<Model> Model::load_bytes(std::string_view bytes, int threads) {
  try {
    auto impl = VTRY(parse_model(bytes));
    VTRY(impl->prepare(threads));
    return Model(std::move(impl));
  } catch (const std::exception& e) {
    return base::fail(fmt::format("model could not be loaded: {}", e.what()));
  }
}

namespace {

base::Status model_check_input(const Port& port, const Tensor& t) {
  if (t.type() != port.type) {
    return base::fail(
        fmt::format("input \"{}\" must be {}, not {}", port.name, dtype_name(port.type), dtype_name(t.type())));
  }
  if (port.rank >= 0 && t.rank() != port.rank) {
    return base::fail(fmt::format("input \"{}\" must have rank {}, not {}", port.name, port.rank, t.rank()));
  }
  for (std::size_t d = 0; d < port.dims.size() && d < t.shape().size(); ++d) {
    if (port.dims[d] >= 0 && port.dims[d] != t.shape()[d]) {
      return base::fail(fmt::format("input \"{}\" has shape {}, the model needs {}", port.name, shape_text(t.shape()),
                                    shape_text(port.dims)));
    }
  }
  return {};
}

}  // namespace

base::Result<Outputs> Model::run(const std::vector<std::pair<std::string, Tensor>>& inputs) {
  try {
    ModelImpl& m = *impl_;
    for (const auto& [name, tensor] : inputs) {
      const auto it = std::find_if(m.inputs.begin(), m.inputs.end(), [&](const Port& p) { return p.name == name; });
      if (it == m.inputs.end()) return base::fail(fmt::format("unknown input \"{}\"", name));
    }
    double input_elements = 0;
    for (std::size_t i = 0; i < m.inputs.size(); ++i) {
      const Port& port = m.inputs[i];
      const auto it = std::find_if(inputs.begin(), inputs.end(), [&](const auto& in) { return in.first == port.name; });
      if (it == inputs.end()) return base::fail(fmt::format("missing input \"{}\"", port.name));
      VTRY(model_check_input(port, it->second));
      Value& v = m.values[static_cast<std::size_t>(m.input_ids[i])];
      VTRY(v.tensor.reset(it->second.type(), it->second.shape()));
      if (v.tensor.bytes() > 0) std::memcpy(v.tensor.data<std::byte>(), it->second.data<std::byte>(), v.tensor.bytes());
      v.defined = true;
      input_elements += static_cast<double>(v.tensor.count());
    }
    m.begin_run_work(input_elements);
    VTRY(m.run_graph(m.graph));
    Outputs out;
    for (std::size_t i = 0; i < m.output_ids.size(); ++i) {
      out.names.push_back(m.outputs[i].name);
      out.values.push_back(m.values[static_cast<std::size_t>(m.output_ids[i])].tensor);
    }
    return out;
  } catch (const std::exception& e) {
    return base::fail(fmt::format("model run failed: {}", e.what()));
  }
}

}  // namespace vantlecor::onnx
