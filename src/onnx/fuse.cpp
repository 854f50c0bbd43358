// Load-time fusion of the node chains an exported encoder is made of, into single kernels:
// attention (Transposes, the scores' product, their scale, the additive mask, Softmax and the
// product by V), MatMul by a weight followed by its bias, and the erf form of GELU. A chain is
// fused only when it matches exactly: every inner value is read by the next node of the chain
// alone and is no graph output, and the constants have the expected shapes (the one exception:
// Shape nodes reading the attention context, which the fused node answers). Anything else
// keeps the node-by-node path.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "onnx/fuse.h"

namespace vantlecor::onnx {

namespace {

class FuseGraph {
 public:
  FuseGraph(std::vector<Value>& values, Graph& g) : values_(values), g_(g) {
    std::vector<int> reads;
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
      for (int id : g.nodes[i].outputs) producer_[id] = i;
      reads.clear();
      collect_node_reads(g.nodes[i], reads);
      for (int id : reads) {
        ++uses_[id];
        reader_[id] = i;
        readers_[id].push_back(i);
      }
    }
    for (int id : g.outputs) uses_[id] += 2;  // a graph output is never an inner value
  }

  void run() {
    dead_.assign(g_.nodes.size(), false);
    for (std::size_t i = 0; i < g_.nodes.size(); ++i) {
      if (dead_[i]) continue;
      if (g_.nodes[i].op == Op::Softmax) fuse_attention(i);
    }
    for (std::size_t i = 0; i < g_.nodes.size(); ++i) {
      if (dead_[i]) continue;
      if (g_.nodes[i].op == Op::MatMul) fuse_bias(i);
      if (g_.nodes[i].op == Op::Div) fuse_gelu(i);
    }
    std::vector<Node> kept;
    for (std::size_t i = 0; i < g_.nodes.size(); ++i) {
      if (!dead_[i]) kept.push_back(std::move(g_.nodes[i]));
    }
    g_.nodes = std::move(kept);
  }

 private:
  // The live node of `op` making `id`, read by nothing but node `reader`; else nullptr.
  Node* inner(int id, Op op, std::size_t reader) {
    const auto p = producer_.find(id);
    if (p == producer_.end() || dead_[p->second] || uses_[id] != 1 || reader_[id] != reader) return nullptr;
    Node& n = g_.nodes[p->second];
    return n.op == op && n.outputs.size() == 1 ? &n : nullptr;
  }
  std::size_t index(const Node* n) const { return static_cast<std::size_t>(n - g_.nodes.data()); }
  // The node of `op` that alone reads the only output of node `i`, or nullptr.
  Node* next(std::size_t i, Op op) {
    const Node& n = g_.nodes[i];
    if (n.outputs.size() != 1) return nullptr;
    const int id = n.outputs[0];
    if (uses_[id] != 1) return nullptr;
    const auto r = reader_.find(id);
    if (r == reader_.end() || dead_[r->second]) return nullptr;
    Node& m = g_.nodes[r->second];
    return m.op == op && m.outputs.size() == 1 ? &m : nullptr;
  }
  const Tensor* constant(int id) const {
    if (id < 0 || !values_[static_cast<std::size_t>(id)].constant) return nullptr;
    return &values_[static_cast<std::size_t>(id)].tensor;
  }
  // The value of a constant float scalar (one element), if `id` is one.
  bool scalar(int id, float& v) const {
    const Tensor* t = constant(id);
    if (t == nullptr || t->type() != DType::Float || t->count() != 1) return false;
    v = t->data<float>()[0];
    return true;
  }
  // The input of a Transpose with exactly `perm`, read only by node `reader`; else -1.
  int transposed(int id, std::vector<std::int64_t> perm, std::size_t reader) {
    const Node* t = inner(id, Op::Transpose, reader);
    return t != nullptr && t->attrs.ints == perm ? t->inputs[0] : -1;
  }
  // Replaces the chain `dead` by `fused` at the place of its last node `last`.
  void replace(std::initializer_list<const Node*> dead, std::size_t last, Node fused) {
    for (const Node* n : dead) {
      if (n != nullptr) dead_[index(n)] = true;
    }
    g_.nodes[last] = std::move(fused);
    dead_[last] = false;
  }

  // The MatMul whose product `id` is, scaled by a constant scalar (Div by it, or Mul by it
  // either way round) and read by node `reader` alone; `scale` is set to the scaling node.
  Node* scaled_scores(int id, std::size_t reader, Node*& scale) {
    scale = inner(id, Op::Div, reader);
    if (scale == nullptr) scale = inner(id, Op::Mul, reader);
    if (scale == nullptr) return nullptr;
    float factor = 0.0f;
    int scores_id = scale->inputs[0];
    if (!scalar(scale->inputs[1], factor)) {
      if (scale->op != Op::Mul || !scalar(scale->inputs[0], factor)) return nullptr;
      scores_id = scale->inputs[1];
    }
    return inner(scores_id, Op::MatMul, index(scale));
  }

  // The one Transpose reading the context's product, with the plain Shape nodes that read it
  // besides (into `shapes`); nullptr when anything else reads it or it is a graph output.
  Node* context_readers(const Node& context, std::vector<Node*>& shapes) {
    if (context.outputs.size() != 1) return nullptr;
    const int id = context.outputs[0];
    const auto r = readers_.find(id);
    if (r == readers_.end() || static_cast<int>(r->second.size()) != uses_[id]) return nullptr;
    Node* transpose = nullptr;
    for (std::size_t i : r->second) {
      Node& n = g_.nodes[i];
      if (dead_[i] || n.outputs.size() != 1) return nullptr;
      if (n.op == Op::Transpose && transpose == nullptr && n.inputs.size() == 1) {
        transpose = &n;
      } else if (n.op == Op::Shape && n.inputs.size() == 1) {
        shapes.push_back(&n);
      } else {
        return nullptr;
      }
    }
    return transpose;
  }

  // Transpose(Q), Transpose(K), MatMul, Div or Mul by a scalar, optional Add of a mask,
  // Softmax on the last axis, Transpose(V), MatMul, Transpose of the context.
  void fuse_attention(std::size_t softmax_at) {
    Node& softmax = g_.nodes[softmax_at];
    if (softmax.attrs.axis != -1 && softmax.attrs.axis != 3) return;
    Node* context = next(softmax_at, Op::MatMul);
    if (context == nullptr || context->inputs[0] != softmax.outputs[0]) return;
    // The context goes to its Transpose and, in exported graphs, to the Shape nodes of the
    // dynamic reshape after it; the fused node answers those with the context's shape.
    std::vector<Node*> shapes;
    Node* out = context_readers(*context, shapes);
    if (out == nullptr || out->attrs.ints != std::vector<std::int64_t>{0, 2, 1, 3}) return;
    const int v = transposed(context->inputs[1], {0, 2, 1, 3}, index(context));
    if (v < 0) return;
    int mask = -1;
    Node* scale = nullptr;
    Node* scores = nullptr;
    Node* add = inner(softmax.inputs[0], Op::Add, softmax_at);
    if (add != nullptr) {
      for (std::size_t side : {0u, 1u}) {
        scores = scaled_scores(add->inputs[side], index(add), scale);
        if (scores != nullptr) {
          mask = add->inputs[1 - side];
          break;
        }
      }
    } else {
      scores = scaled_scores(softmax.inputs[0], softmax_at, scale);
    }
    if (scores == nullptr) return;
    const int q = transposed(scores->inputs[0], {0, 2, 1, 3}, index(scores));
    const int k = transposed(scores->inputs[1], {0, 2, 3, 1}, index(scores));
    if (q < 0 || k < 0) return;
    const Node* q_t = &g_.nodes[producer_[scores->inputs[0]]];
    const Node* k_t = &g_.nodes[producer_[scores->inputs[1]]];
    const Node* v_t = &g_.nodes[producer_[context->inputs[1]]];
    Node fused;
    fused.op = Op::Attention;
    fused.name = out->name;
    fused.inputs = {q, k, v, mask};
    fused.outputs = out->outputs;
    for (Node* shape : shapes) {
      fused.outputs.push_back(shape->outputs[0]);
      dead_[index(shape)] = true;
    }
    float factor = 0.0f;
    if (!scalar(scale->inputs[1], factor)) scalar(scale->inputs[0], factor);
    fused.attrs.alpha = scale->op == Op::Div ? 1.0f / factor : factor;
    // In the context's place: the shape reads after it may be used before the Transpose.
    replace({q_t, k_t, v_t, scores, scale, add, &softmax, out}, index(context), std::move(fused));
  }

  // MatMul(x, W) with W a constant of rank 2, then Add of a constant [n] either way round.
  void fuse_bias(std::size_t at) {
    Node& mm = g_.nodes[at];
    const Tensor* w = constant(mm.inputs[1]);
    if (w == nullptr || w->type() != DType::Float || w->rank() != 2) return;
    Node* add = next(at, Op::Add);
    if (add == nullptr) return;
    const int bias = add->inputs[0] == mm.outputs[0] ? add->inputs[1] : add->inputs[0];
    const Tensor* b = constant(bias);
    if (b == nullptr || b->type() != DType::Float || b->shape() != Shape{w->shape()[1]}) return;
    Node fused;
    fused.op = Op::MatMulBias;
    fused.name = add->name;
    fused.inputs = {mm.inputs[0], mm.inputs[1], bias};
    fused.outputs = add->outputs;
    replace({&mm}, index(add), std::move(fused));
  }

  // Div(x, a), Erf, Add(., b), Mul(x, .), Mul(., c), with a, b, c constant scalars.
  void fuse_gelu(std::size_t at) {
    Node& div = g_.nodes[at];
    float a = 0.0f, b = 0.0f, c = 0.0f;
    if (!scalar(div.inputs[1], a)) return;
    const int x = div.inputs[0];
    Node* erf = next(at, Op::Erf);
    if (erf == nullptr) return;
    Node* add = next(index(erf), Op::Add);
    if (add == nullptr) return;
    const int add_other = add->inputs[0] == erf->outputs[0] ? add->inputs[1] : add->inputs[0];
    if (!scalar(add_other, b)) return;
    Node* mul = next(index(add), Op::Mul);
    if (mul == nullptr) return;
    const int mul_other = mul->inputs[0] == add->outputs[0] ? mul->inputs[1] : mul->inputs[0];
    if (mul_other != x) return;
    Node* half = next(index(mul), Op::Mul);
    if (half == nullptr) return;
    const int half_other = half->inputs[0] == mul->outputs[0] ? half->inputs[1] : half->inputs[0];
    if (!scalar(half_other, c)) return;
    Node fused;
    fused.op = Op::Gelu;
    fused.name = half->name;
    fused.inputs = {x};
    fused.outputs = half->outputs;
    fused.attrs.constants = {a, b, c};
    replace({&div, erf, add, mul}, index(half), std::move(fused));
  }

  std::vector<Value>& values_;
  Graph& g_;
  std::unordered_map<int, std::size_t> producer_;
  std::unordered_map<int, int> uses_;
  std::unordered_map<int, std::size_t> reader_;                // the last node reading a value
  std::unordered_map<int, std::vector<std::size_t>> readers_;  // every node reading a value
  std::vector<bool> dead_;
};

}  // namespace

void fuse_graph(std::vector<Value>& values, Graph& g) {
  FuseGraph(values, g).run();
  for (Node& node : g.nodes) {
    if (node.then_branch) fuse_graph(values, *node.then_branch);
    if (node.else_branch) fuse_graph(values, *node.else_branch);
  }
}

}  // namespace vantlecor::onnx
