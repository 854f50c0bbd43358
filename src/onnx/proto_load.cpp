// Reading a model file: the protobuf form is parsed, checked and turned into the engine's own
// graph; every weight is copied once into an aligned tensor and the protobuf copy is freed when
// this file's functions return. Kept out of unity batches: the protobuf headers are heavy and
// their global `onnx` namespace is best kept to this file.
#include <onnx/onnx_pb.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "onnx/model_impl.h"

namespace vantlecor::onnx {

namespace {

constexpr std::int64_t kMinOpset = 14;
constexpr std::int64_t kMaxOpset = 17;

// Per operator: how many inputs and outputs it takes, and the first input it may go without
// (an input named "" in the file); the inputs before that one must all be given.
struct OpInfo {
  const char* name;
  Op op;
  int min_inputs, max_inputs, min_outputs, max_outputs;
  int first_optional;
};

constexpr int kMany = 1 << 20;
constexpr OpInfo kOps[] = {
    {"Add", Op::Add, 2, 2, 1, 1, kMany},
    {"Cast", Op::Cast, 1, 1, 1, 1, kMany},
    {"Concat", Op::Concat, 1, kMany, 1, 1, kMany},
    {"Constant", Op::Constant, 0, 0, 1, 1, kMany},
    {"ConstantOfShape", Op::ConstantOfShape, 1, 1, 1, 1, kMany},
    {"Conv", Op::Conv, 2, 3, 1, 1, 2},
    {"Div", Op::Div, 2, 2, 1, 1, kMany},
    {"Equal", Op::Equal, 2, 2, 1, 1, kMany},
    {"Erf", Op::Erf, 1, 1, 1, 1, kMany},
    {"Gather", Op::Gather, 2, 2, 1, 1, kMany},
    {"Identity", Op::Identity, 1, 1, 1, 1, kMany},
    {"If", Op::If, 1, 1, 1, kMany, kMany},
    {"LayerNormalization", Op::LayerNormalization, 2, 3, 1, 1, 2},
    {"LSTM", Op::LSTM, 3, 8, 3, 3, 3},
    {"MatMul", Op::MatMul, 2, 2, 1, 1, kMany},
    {"Mul", Op::Mul, 2, 2, 1, 1, kMany},
    {"Not", Op::Not, 1, 1, 1, 1, kMany},
    {"Pad", Op::Pad, 2, 3, 1, 1, 2},
    {"Pow", Op::Pow, 2, 2, 1, 1, kMany},
    {"ReduceMean", Op::ReduceMean, 1, 1, 1, 1, kMany},
    {"Relu", Op::Relu, 1, 1, 1, 1, kMany},
    {"Reshape", Op::Reshape, 2, 2, 1, 1, kMany},
    {"Shape", Op::Shape, 1, 1, 1, 1, kMany},
    {"Sigmoid", Op::Sigmoid, 1, 1, 1, 1, kMany},
    {"Size", Op::Size, 1, 1, 1, 1, kMany},
    {"Slice", Op::Slice, 3, 5, 1, 1, 3},
    {"Softmax", Op::Softmax, 1, 1, 1, 1, kMany},
    {"Sqrt", Op::Sqrt, 1, 1, 1, 1, kMany},
    {"Squeeze", Op::Squeeze, 1, 2, 1, 1, 1},
    {"Sub", Op::Sub, 2, 2, 1, 1, kMany},
    {"Transpose", Op::Transpose, 1, 1, 1, 1, kMany},
    {"Unsqueeze", Op::Unsqueeze, 2, 2, 1, 1, kMany},
};

const OpInfo* proto_find_op(const std::string& name) {
  for (const OpInfo& info : kOps) {
    if (name == info.name) return &info;
  }
  return nullptr;
}

bool proto_default_domain(const std::string& domain) { return domain.empty() || domain == "ai.onnx"; }

base::Result<DType> proto_dtype(std::int32_t type, std::string_view what) {
  switch (type) {
    case ::onnx::TensorProto::FLOAT: return DType::Float;
    case ::onnx::TensorProto::INT64: return DType::Int64;
    case ::onnx::TensorProto::BOOL: return DType::Bool;
    default: return base::fail(fmt::format("unsupported element type {} ({})", type, what));
  }
}

// Copies a TensorProto's values into `out`, checking that the data matches the shape.
base::Status proto_read_tensor(const ::onnx::TensorProto& t, Tensor& out) {
  const std::string where = fmt::format("tensor \"{}\"", t.name());
  if (t.data_location() == ::onnx::TensorProto::EXTERNAL || t.external_data_size() > 0) {
    return base::fail(fmt::format("external data is not supported ({})", where));
  }
  if (t.has_segment()) return base::fail(fmt::format("segmented tensors are not supported ({})", where));
  const DType type = VTRY(proto_dtype(t.data_type(), where));
  Shape shape(t.dims().begin(), t.dims().end());
  if (auto made = out.reset(type, shape); !made) return base::fail(fmt::format("{}: {}", where, made.error().message));
  const std::size_t want = out.bytes();
  if (t.has_raw_data()) {
    if (t.raw_data().size() != want) {
      return base::fail(
          fmt::format("{} holds {} bytes, its shape {} needs {}", where, t.raw_data().size(), shape_text(shape), want));
    }
    if (want > 0) std::memcpy(out.data<std::byte>(), t.raw_data().data(), want);
    return {};
  }
  const auto count = static_cast<std::size_t>(out.count());
  auto mismatch = [&](std::size_t have) {
    return base::fail(fmt::format("{} holds {} values, its shape {} needs {}", where, have, shape_text(shape), count));
  };
  switch (type) {
    case DType::Float:
      if (static_cast<std::size_t>(t.float_data_size()) != count)
        return mismatch(static_cast<std::size_t>(t.float_data_size()));
      std::copy(t.float_data().begin(), t.float_data().end(), out.data<float>());
      break;
    case DType::Int64:
      if (static_cast<std::size_t>(t.int64_data_size()) != count)
        return mismatch(static_cast<std::size_t>(t.int64_data_size()));
      std::copy(t.int64_data().begin(), t.int64_data().end(), out.data<std::int64_t>());
      break;
    case DType::Bool:
      if (static_cast<std::size_t>(t.int32_data_size()) != count)
        return mismatch(static_cast<std::size_t>(t.int32_data_size()));
      for (std::size_t i = 0; i < count; ++i) out.data<std::uint8_t>()[i] = t.int32_data(static_cast<int>(i)) != 0;
      break;
  }
  return {};
}

// The rules an operator sets for its attributes as a whole, once they are all read: what the
// kernels rely on without checking again.
base::Status proto_check_attributes(const Node& node) {
  const Attributes& at = node.attrs;
  switch (node.op) {
    case Op::If:
      if (!node.then_branch || !node.else_branch) return base::fail("lacks a branch");
      return {};
    case Op::LSTM:
      if (at.hidden_size <= 0) return base::fail("needs a positive hidden_size");
      return {};
    case Op::Constant:
      if (at.value < 0) return base::fail("has no value");
      return {};
    case Op::Conv:
      // One spatial axis: a begin and an end pad, one stride, one kernel width.
      if (!at.pads.empty() && at.pads.size() != 2) {
        return base::fail(fmt::format("pads must have 2 values (begin, end), not {}", at.pads.size()));
      }
      if (!at.strides.empty() && at.strides.size() != 1) {
        return base::fail(fmt::format("strides must have 1 value, not {}", at.strides.size()));
      }
      if (!at.kernel.empty() && at.kernel.size() != 1) {
        return base::fail(fmt::format("kernel_shape must have 1 value, not {}", at.kernel.size()));
      }
      if (at.ints.size() > 1) return base::fail(fmt::format("dilations must have 1 value, not {}", at.ints.size()));
      return {};
    case Op::ReduceMean: {
      if (at.keepdims != 0 && at.keepdims != 1) return base::fail("keepdims must be 0 or 1");
      std::vector<std::int64_t> sorted = at.ints;
      std::sort(sorted.begin(), sorted.end());
      if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return base::fail("axes repeat an axis");
      return {};
    }
    default: return {};
  }
}

// Builds the engine's graph from a GraphProto, with names visible in the enclosing graphs.
class GraphReader {
 public:
  explicit GraphReader(ModelImpl& model) : model_(model) {}

  base::Status read_main(const ::onnx::GraphProto& g);

 private:
  base::Status read_graph(const ::onnx::GraphProto& g, Graph& out, int depth);
  base::Status read_initializers(const ::onnx::GraphProto& g);
  base::Status read_inputs(const ::onnx::GraphProto& g);
  base::Status read_node(const ::onnx::NodeProto& n, Graph& graph, int depth);
  base::Status read_attributes(const ::onnx::NodeProto& n, Node& node, int depth);
  base::Status read_attribute(const ::onnx::AttributeProto& a, Node& node, int depth);
  base::Result<Port> read_port(const ::onnx::ValueInfoProto& v);
  base::Result<int> define(const std::string& name, std::string_view node);
  int anonymous();
  base::Result<int> constant_tensor(const ::onnx::TensorProto& t, const std::string& name);

  ModelImpl& model_;
  std::unordered_map<std::string, int> visible_;
  std::vector<std::string> scope_names_;  // names defined in the graphs being read, in order
};

base::Result<int> GraphReader::define(const std::string& name, std::string_view node) {
  if (name.empty()) return anonymous();
  if (visible_.contains(name)) {
    return base::fail(node.empty() ? fmt::format("duplicate name \"{}\"", name)
                                   : fmt::format("duplicate name \"{}\" (node \"{}\")", name, node));
  }
  const int id = static_cast<int>(model_.values.size());
  model_.values.push_back(Value{.name = name});
  visible_.emplace(name, id);
  scope_names_.push_back(name);
  return id;
}

int GraphReader::anonymous() {
  model_.values.push_back(Value{});
  return static_cast<int>(model_.values.size() - 1);
}

base::Result<int> GraphReader::constant_tensor(const ::onnx::TensorProto& t, const std::string& name) {
  const int id = VTRY(define(name, {}));
  VTRY(proto_read_tensor(t, model_.values[static_cast<std::size_t>(id)].tensor));
  model_.values[static_cast<std::size_t>(id)].constant = true;
  return id;
}

base::Status GraphReader::read_initializers(const ::onnx::GraphProto& g) {
  if (g.sparse_initializer_size() > 0) return base::fail("sparse initializers are not supported");
  for (const auto& t : g.initializer()) {
    if (t.name().empty()) return base::fail("an initializer has no name");
    VTRY(constant_tensor(t, t.name()));
  }
  return {};
}

base::Result<Port> GraphReader::read_port(const ::onnx::ValueInfoProto& v) {
  Port port{.name = v.name()};
  if (!v.type().has_tensor_type()) return base::fail(fmt::format("\"{}\" is not a tensor", v.name()));
  const auto& tt = v.type().tensor_type();
  port.type = VTRY(proto_dtype(tt.elem_type(), fmt::format("\"{}\"", v.name())));
  if (tt.has_shape()) {
    port.rank = tt.shape().dim_size();
    for (const auto& d : tt.shape().dim()) {
      if (d.has_dim_value() && d.dim_value() < 0) {
        return base::fail(fmt::format("negative dimension {} in \"{}\"", d.dim_value(), v.name()));
      }
      port.dims.push_back(d.has_dim_value() ? d.dim_value() : -1);
    }
  }
  return port;
}

base::Status GraphReader::read_inputs(const ::onnx::GraphProto& g) {
  for (const auto& v : g.input()) {
    if (visible_.contains(v.name()) && model_.values[static_cast<std::size_t>(visible_[v.name()])].constant) {
      continue;  // an initializer also listed as an input keeps its weight
    }
    Port port = VTRY(read_port(v));
    const int id = VTRY(define(v.name(), {}));
    model_.inputs.push_back(std::move(port));
    model_.input_ids.push_back(id);
  }
  return {};
}

base::Status GraphReader::read_main(const ::onnx::GraphProto& g) {
  VTRY(read_initializers(g));
  VTRY(read_inputs(g));
  VTRY(read_graph(g, model_.graph, 0));
  for (const auto& v : g.output()) {
    Port port = VTRY(read_port(v));
    model_.outputs.push_back(std::move(port));
  }
  model_.output_ids = model_.graph.outputs;
  return {};
}

base::Status GraphReader::read_graph(const ::onnx::GraphProto& g, Graph& out, int depth) {
  for (const auto& n : g.node()) VTRY(read_node(n, out, depth));
  for (const auto& v : g.output()) {
    auto it = visible_.find(v.name());
    if (it == visible_.end()) return base::fail(fmt::format("graph output \"{}\" is not defined", v.name()));
    out.outputs.push_back(it->second);
  }
  return {};
}

base::Status GraphReader::read_node(const ::onnx::NodeProto& n, Graph& graph, int depth) {
  if (!proto_default_domain(n.domain())) {
    return base::fail(fmt::format("unsupported domain \"{}\" (node \"{}\")", n.domain(), n.name()));
  }
  const OpInfo* info = proto_find_op(n.op_type());
  if (info == nullptr)
    return base::fail(fmt::format("unsupported operator \"{}\" (node \"{}\")", n.op_type(), n.name()));
  if (n.input_size() < info->min_inputs || n.input_size() > info->max_inputs || n.output_size() < info->min_outputs ||
      n.output_size() > info->max_outputs) {
    return base::fail(fmt::format("{} node \"{}\" has {} inputs and {} outputs", info->name, n.name(), n.input_size(),
                                  n.output_size()));
  }
  Node node{.op = info->op, .name = n.name()};
  for (int i = 0; i < n.input_size(); ++i) {
    const std::string& name = n.input(i);
    if (name.empty()) {
      if (i < info->first_optional) {
        return base::fail(
            fmt::format("{} node \"{}\" leaves out input {}, which it cannot do without", info->name, n.name(), i));
      }
      node.inputs.push_back(-1);
      continue;
    }
    auto it = visible_.find(name);
    if (it == visible_.end()) {
      return base::fail(fmt::format("node \"{}\" reads \"{}\", which is not defined before it", n.name(), name));
    }
    node.inputs.push_back(it->second);
  }
  VTRY(read_attributes(n, node, depth));
  for (const auto& name : n.output()) {
    const int id = VTRY(define(name, n.name()));
    node.outputs.push_back(id);
  }
  graph.nodes.push_back(std::move(node));
  return {};
}

base::Status GraphReader::read_attributes(const ::onnx::NodeProto& n, Node& node, int depth) {
  // Defaults that differ from the Attributes struct's.
  if (node.op == Op::Softmax) node.attrs.axis = -1;
  if (node.op == Op::LayerNormalization) node.attrs.axis = -1;
  for (const auto& a : n.attribute()) {
    if (auto read = read_attribute(a, node, depth); !read) {
      return base::fail(fmt::format("{} (node \"{}\")", read.error().message, n.name()));
    }
  }
  if (auto ruled = proto_check_attributes(node); !ruled) {
    return base::fail(fmt::format("{} node \"{}\": {}", op_name(node.op), n.name(), ruled.error().message));
  }
  return {};
}

base::Status proto_expect(const ::onnx::AttributeProto& a, ::onnx::AttributeProto::AttributeType type) {
  if (a.type() == type) return {};
  return base::fail(fmt::format("attribute \"{}\" has the wrong type", a.name()));
}

base::Result<std::int64_t> proto_int(const ::onnx::AttributeProto& a) {
  VTRY(proto_expect(a, ::onnx::AttributeProto::INT));
  return a.i();
}

base::Result<std::vector<std::int64_t>> proto_ints(const ::onnx::AttributeProto& a) {
  VTRY(proto_expect(a, ::onnx::AttributeProto::INTS));
  return std::vector<std::int64_t>(a.ints().begin(), a.ints().end());
}

base::Result<std::string> proto_string(const ::onnx::AttributeProto& a) {
  VTRY(proto_expect(a, ::onnx::AttributeProto::STRING));
  return a.s();
}

base::Status proto_unsupported_value(const ::onnx::AttributeProto& a) {
  return base::fail(fmt::format("unsupported value of attribute \"{}\"", a.name()));
}

base::Status proto_int_is(const ::onnx::AttributeProto& a, std::int64_t want) {
  const std::int64_t v = VTRY(proto_int(a));
  return v == want ? base::Status{} : proto_unsupported_value(a);
}

base::Status proto_all_equal(const ::onnx::AttributeProto& a, std::int64_t want) {
  const auto values = VTRY(proto_ints(a));
  for (std::int64_t v : values) {
    if (v != want) return proto_unsupported_value(a);
  }
  return {};
}

base::Status proto_positive(const ::onnx::AttributeProto& a, std::vector<std::int64_t>& into, bool allow_zero) {
  into = VTRY(proto_ints(a));
  for (std::int64_t v : into) {
    if (v < (allow_zero ? 0 : 1)) return proto_unsupported_value(a);
  }
  return {};
}

base::Status GraphReader::read_attribute(const ::onnx::AttributeProto& a, Node& node, int depth) {
  const std::string& name = a.name();
  Attributes& at = node.attrs;
  const auto unsupported = [&]() -> base::Status {
    return base::fail(fmt::format("unsupported attribute \"{}\" of {}", name, op_name(node.op)));
  };
  switch (node.op) {
    case Op::Cast:
      if (name != "to") return unsupported();
      at.to = VTRY(proto_int(a));
      if (at.to != 1 && at.to != 7 && at.to != 9) return base::fail(fmt::format("unsupported Cast to type {}", at.to));
      return {};
    case Op::Concat:
    case Op::Gather:
    case Op::Softmax:
      if (name != "axis") return unsupported();
      at.axis = VTRY(proto_int(a));
      return {};
    case Op::Constant:
    case Op::ConstantOfShape:
      if (name != "value") return unsupported();
      VTRY(proto_expect(a, ::onnx::AttributeProto::TENSOR));
      at.value = VTRY(constant_tensor(a.t(), {}));
      if (node.op == Op::ConstantOfShape && model_.values[static_cast<std::size_t>(at.value)].tensor.count() != 1) {
        return proto_unsupported_value(a);
      }
      return {};
    case Op::Conv:
      if (name == "dilations") {
        VTRY(proto_all_equal(a, 1));
        at.ints = VTRY(proto_ints(a));
        return {};
      }
      if (name == "group") return proto_int_is(a, 1);
      if (name == "kernel_shape") return proto_positive(a, at.kernel, false);
      if (name == "strides") return proto_positive(a, at.strides, false);
      if (name == "pads") return proto_positive(a, at.pads, true);
      if (name == "auto_pad") return VTRY(proto_string(a)) == "NOTSET" ? base::Status{} : proto_unsupported_value(a);
      return unsupported();
    case Op::If:
      if (name != "then_branch" && name != "else_branch") return unsupported();
      VTRY(proto_expect(a, ::onnx::AttributeProto::GRAPH));
      if (depth + 1 > kMaxIfDepth) return base::fail(fmt::format("If branches nest deeper than {}", kMaxIfDepth));
      {
        // A branch's own names are visible inside it only.
        const std::size_t mark = scope_names_.size();
        auto branch = std::make_unique<Graph>();
        VTRY(read_initializers(a.g()));
        VTRY(read_graph(a.g(), *branch, depth + 1));
        (name == "then_branch" ? node.then_branch : node.else_branch) = std::move(branch);
        while (scope_names_.size() > mark) {
          visible_.erase(scope_names_.back());
          scope_names_.pop_back();
        }
      }
      return {};
    case Op::LayerNormalization:
      if (name == "axis") {
        at.axis = VTRY(proto_int(a));
        return at.axis == -1 ? base::Status{} : proto_unsupported_value(a);
      }
      if (name == "epsilon") {
        VTRY(proto_expect(a, ::onnx::AttributeProto::FLOAT));
        at.epsilon = a.f();
        return {};
      }
      if (name == "stash_type") return proto_int_is(a, 1);
      return unsupported();
    case Op::LSTM:
      if (name == "hidden_size") {
        at.hidden_size = VTRY(proto_int(a));
        return at.hidden_size > 0 && at.hidden_size < (1 << 20) ? base::Status{} : proto_unsupported_value(a);
      }
      if (name == "direction") return VTRY(proto_string(a)) == "forward" ? base::Status{} : proto_unsupported_value(a);
      if (name == "layout") return proto_int_is(a, 0);
      return unsupported();
    case Op::Pad:
      if (name != "mode") return unsupported();
      {
        const std::string mode = VTRY(proto_string(a));
        if (mode != "constant" && mode != "reflect") return proto_unsupported_value(a);
        at.reflect = mode == "reflect";
      }
      return {};
    case Op::ReduceMean:
      if (name == "axes") {
        at.ints = VTRY(proto_ints(a));
        return {};
      }
      if (name == "keepdims") {
        at.keepdims = VTRY(proto_int(a));
        return {};
      }
      return unsupported();
    case Op::Reshape:
      if (name != "allowzero") return unsupported();
      return proto_int_is(a, 0);
    case Op::Transpose: {
      if (name != "perm") return unsupported();
      at.ints = VTRY(proto_ints(a));
      std::vector<std::int64_t> sorted = at.ints;
      std::sort(sorted.begin(), sorted.end());
      for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (sorted[i] != static_cast<std::int64_t>(i)) return proto_unsupported_value(a);
      }
      return {};
    }
    default: return unsupported();
  }
}

base::Status proto_check_opsets(const ::onnx::ModelProto& m) {
  bool default_domain = false;
  for (const auto& o : m.opset_import()) {
    if (!proto_default_domain(o.domain())) return base::fail(fmt::format("unsupported domain \"{}\"", o.domain()));
    if (o.version() < kMinOpset || o.version() > kMaxOpset) {
      return base::fail(fmt::format("unsupported opset {} (supported: {} to {})", o.version(), kMinOpset, kMaxOpset));
    }
    default_domain = true;
  }
  if (!default_domain) return base::fail("the model declares no opset");
  return {};
}

// The branches of each If must give as many outputs as the node, of the same element types.
base::Status proto_check_branches(const ::onnx::GraphProto& g) {
  for (const auto& n : g.node()) {
    const ::onnx::GraphProto* then_g = nullptr;
    const ::onnx::GraphProto* else_g = nullptr;
    for (const auto& a : n.attribute()) {
      if (a.type() != ::onnx::AttributeProto::GRAPH) continue;
      VTRY(proto_check_branches(a.g()));
      (a.name() == "then_branch" ? then_g : else_g) = &a.g();
    }
    if (n.op_type() != "If" || then_g == nullptr || else_g == nullptr) continue;
    if (then_g->output_size() != n.output_size() || else_g->output_size() != n.output_size()) {
      return base::fail(fmt::format("If node \"{}\" has branches with {} and {} outputs for its {}", n.name(),
                                    then_g->output_size(), else_g->output_size(), n.output_size()));
    }
    for (int i = 0; i < n.output_size(); ++i) {
      const auto t = then_g->output(i).type().tensor_type().elem_type();
      const auto e = else_g->output(i).type().tensor_type().elem_type();
      if (t != 0 && e != 0 && t != e) {
        return base::fail(fmt::format("If node \"{}\" has branches whose output {} differ in type", n.name(), i));
      }
    }
  }
  return {};
}

base::Result<std::unique_ptr<ModelImpl>> proto_parse(std::string_view bytes) {
  if (bytes.empty()) return base::fail("empty model file");
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return base::fail("model file too large");
  ::onnx::ModelProto proto;
  if (!proto.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    return base::fail("not an ONNX model (the file does not parse)");
  }
  VTRY(proto_check_opsets(proto));
  if (!proto.has_graph()) return base::fail("the model has no graph");
  VTRY(proto_check_branches(proto.graph()));
  auto model = std::make_unique<ModelImpl>();
  GraphReader reader(*model);
  VTRY(reader.read_main(proto.graph()));
  return model;
}

}  // namespace

base::Result<std::unique_ptr<ModelImpl>> parse_model(std::string_view bytes) {
  try {
    return proto_parse(bytes);
  } catch (const std::exception& e) {
    return base::fail(fmt::format("model could not be read: {}", e.what()));
  }
}

std::vector<std::string> supported_operators() {
  std::vector<std::string> names;
  for (const OpInfo& info : kOps) names.emplace_back(info.name);
  std::sort(names.begin(), names.end());
  return names;
}

const char* op_name(Op op) {
  switch (op) {
    case Op::Attention: return "Attention (fused)";
    case Op::MatMulBias: return "MatMul+Add (fused)";
    case Op::Gelu: return "Gelu (fused)";
    default: break;
  }
  for (const OpInfo& info : kOps) {
    if (info.op == op) return info.name;
  }
  return "?";
}

}  // namespace vantlecor::onnx
