// Products, normalisation, reductions and the recurrence: MatMul, Conv (one spatial axis),
// LSTM (forward, default activations), Softmax and LayerNormalization (last axis), ReduceMean.
#include <cblas.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "onnx/kernels.h"

namespace vantlecor::onnx {

namespace {

// The serial OpenBLAS keeps its work buffers in one unlocked table, so two products at once
// (two slices of one model, or two models on their own threads) overwrite each other's
// buffers and give wrong numbers. Every call into it holds this, one product at a time.
std::mutex& nn_blas_mutex() {
  static std::mutex mutex;
  return mutex;
}

// C[m x n] = A[m x k] * B[k x n] (+ C when accumulate), row-major with leading dimensions.
void nn_gemm(bool trans_b, std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda,
             const float* b, std::int64_t ldb, float* c, std::int64_t ldc, bool accumulate) {
  if (m == 0 || n == 0) return;
  if (k == 0) {
    if (!accumulate) {
      for (std::int64_t i = 0; i < m; ++i) std::fill_n(c + i * ldc, n, 0.0f);
    }
    return;
  }
  std::lock_guard lock(nn_blas_mutex());
  cblas_sgemm(CblasRowMajor, CblasNoTrans, trans_b ? CblasTrans : CblasNoTrans, static_cast<blasint>(m),
              static_cast<blasint>(n), static_cast<blasint>(k), 1.0f, a, static_cast<blasint>(lda), b,
              static_cast<blasint>(ldb), accumulate ? 1.0f : 0.0f, c, static_cast<blasint>(ldc));
}

std::int64_t nn_product(const Shape& s, std::size_t begin, std::size_t end) {
  std::int64_t p = 1;
  for (std::size_t i = begin; i < end; ++i) p *= s[i];
  return p;
}

base::Status nn_matmul(KernelContext& c) {
  const Tensor& a = c.in(0);
  const Tensor& b = c.in(1);
  VTRY(expect_type(a, DType::Float, "MatMul A"));
  VTRY(expect_type(b, DType::Float, "MatMul B"));
  if (a.rank() < 2 || b.rank() < 2) return base::fail("MatMul needs operands of rank 2 or more");
  const Shape& as = a.shape();
  const Shape& bs = b.shape();
  const std::int64_t m = as[as.size() - 2], k = as.back(), n = bs.back();
  if (bs[bs.size() - 2] != k) {
    return base::fail(fmt::format("MatMul inner dimensions differ: {} and {}", shape_text(as), shape_text(bs)));
  }
  if (b.rank() == 2) {  // weights: one product over every row of A, rows split over the threads
    const float* bias = nullptr;
    if (c.node().op == Op::MatMulBias) {
      VTRY(expect_type(c.in(2), DType::Float, "MatMul bias"));
      if (c.in(2).count() != n) return base::fail("MatMul bias does not fit the product");
      bias = c.in(2).data<float>();
    }
    Shape shape(as.begin(), as.end() - 1);
    shape.push_back(n);
    Tensor* out = VTRY(c.out(0, DType::Float, std::move(shape)));
    const std::int64_t rows = nn_product(as, 0, as.size() - 1);
    const float* pa = a.data<float>();
    const float* pb = b.data<float>();
    float* po = out->data<float>();
    // One product on this thread: products are serialised (nn_blas_mutex), and one call packs
    // the weight once.
    nn_gemm(false, rows, n, k, pa, k, pb, n, po, n, false);
    if (bias == nullptr) return {};
    c.parallel().run(rows, grain_for(n, kSliceElements), [&](std::int64_t begin, std::int64_t end) {
      for (std::int64_t r = begin; r < end; ++r) {
        float* row = po + r * n;
        for (std::int64_t j = 0; j < n; ++j) row[j] = bias[j] + row[j];
      }
    });
    return {};
  }
  if (c.node().op == Op::MatMulBias) return base::fail("MatMul with a bias needs a rank-2 weight");
  // Batched: the leading dimensions broadcast.
  const std::size_t rank = std::max(as.size(), bs.size());
  Shape batch(rank - 2);
  std::vector<std::int64_t> a_step(rank - 2, 0), b_step(rank - 2, 0);
  std::int64_t sa = m * k, sb = k * n;
  for (std::size_t i = rank - 2; i-- > 0;) {
    const std::size_t back = rank - 1 - i;  // counted from the end of each shape
    const std::int64_t da = back < as.size() ? as[as.size() - 1 - back] : 1;
    const std::int64_t db = back < bs.size() ? bs[bs.size() - 1 - back] : 1;
    if (da != db && da != 1 && db != 1) {
      return base::fail(
          fmt::format("MatMul batch dimensions of {} and {} do not broadcast", shape_text(as), shape_text(bs)));
    }
    batch[i] = std::max(da, db);
    if (da == 0 || db == 0) batch[i] = 0;
    a_step[i] = da == 1 ? 0 : sa;
    b_step[i] = db == 1 ? 0 : sb;
    sa *= da;
    sb *= db;
  }
  Shape shape = batch;
  shape.push_back(m);
  shape.push_back(n);
  Tensor* out = VTRY(c.out(0, DType::Float, std::move(shape)));
  const std::int64_t items = nn_product(batch, 0, batch.size());
  const float* pa = a.data<float>();
  const float* pb = b.data<float>();
  float* po = out->data<float>();
  // Each item is nothing but a product, and products run one at a time: splitting the items over
  // the workers would only have them queue for the lock.
  for (std::int64_t item = 0; item < items; ++item) {
    std::int64_t rest = item, ao = 0, bo = 0;
    for (std::size_t i = batch.size(); i-- > 0;) {
      const std::int64_t idx = rest % batch[i];
      rest /= batch[i];
      ao += idx * a_step[i];
      bo += idx * b_step[i];
    }
    nn_gemm(false, m, n, k, pa + ao, k, pb + bo, n, po + item * m * n, n, false);
  }
  return {};
}

base::Status nn_conv(KernelContext& c) {
  const Tensor& x = c.in(0);
  const Tensor& w = c.in(1);
  VTRY(expect_type(x, DType::Float, "Conv input"));
  VTRY(expect_type(w, DType::Float, "Conv weight"));
  if (x.rank() != 3 || w.rank() != 3) return base::fail("Conv runs on one spatial axis only (rank 3)");
  const Attributes& at = c.node().attrs;
  const std::int64_t batch = x.shape()[0], channels = x.shape()[1], width = x.shape()[2];
  const std::int64_t filters = w.shape()[0], kernel = w.shape()[2];
  if (w.shape()[1] != channels) {
    return base::fail(
        fmt::format("Conv weight {} does not fit input {}", shape_text(w.shape()), shape_text(x.shape())));
  }
  if (!at.kernel.empty() && at.kernel[0] != kernel) return base::fail("Conv kernel_shape differs from the weight");
  // The loader lets through no pads or exactly two.
  const std::int64_t pad_l = at.pads.empty() ? 0 : at.pads[0], pad_r = at.pads.empty() ? 0 : at.pads[1];
  const std::int64_t stride = at.strides.empty() ? 1 : at.strides[0];
  std::int64_t padded = 0;
  if (__builtin_add_overflow(width, pad_l, &padded) || __builtin_add_overflow(padded, pad_r, &padded)) {
    return base::fail("Conv pads overflow");
  }
  if (kernel < 1 || padded < kernel) return base::fail("Conv kernel is wider than its padded input");
  const std::int64_t out_w = (padded - kernel) / stride + 1;
  const float* bias = nullptr;
  if (c.has(2)) {
    VTRY(expect_type(c.in(2), DType::Float, "Conv bias"));
    if (c.in(2).count() != filters) return base::fail("Conv bias does not match the filters");
    bias = c.in(2).data<float>();
  }
  const std::int64_t col_count = VTRY(checked_count({channels, kernel, out_w}, DType::Float));
  Tensor* out = VTRY(c.out(0, DType::Float, {batch, filters, out_w}));
  float* col = c.scratch(static_cast<std::size_t>(col_count) * sizeof(float));
  for (std::int64_t n = 0; n < batch; ++n) {
    const float* src = x.data<float>() + n * channels * width;
    for (std::int64_t ch = 0; ch < channels; ++ch) {
      for (std::int64_t t = 0; t < kernel; ++t) {
        float* row = col + (ch * kernel + t) * out_w;
        for (std::int64_t o = 0; o < out_w; ++o) {
          const std::int64_t pos = o * stride + t - pad_l;
          row[o] = pos >= 0 && pos < width ? src[ch * width + pos] : 0.0f;
        }
      }
    }
    float* dst = out->data<float>() + n * filters * out_w;
    nn_gemm(false, filters, out_w, channels * kernel, w.data<float>(), channels * kernel, col, out_w, dst, out_w,
            false);
    if (bias != nullptr) {
      for (std::int64_t f = 0; f < filters; ++f) {
        for (std::int64_t o = 0; o < out_w; ++o) dst[f * out_w + o] += bias[f];
      }
    }
  }
  return {};
}

float nn_sigmoid(float v) { return 1.0f / (1.0f + fast_exp(-v)); }

base::Status nn_lstm_check(KernelContext& c, std::int64_t hidden, std::int64_t batch, std::int64_t input) {
  const Tensor& w = c.in(1);
  const Tensor& r = c.in(2);
  VTRY(expect_type(w, DType::Float, "LSTM W"));
  VTRY(expect_type(r, DType::Float, "LSTM R"));
  if (w.shape() != Shape{1, 4 * hidden, input})
    return base::fail(fmt::format("LSTM W has shape {}", shape_text(w.shape())));
  if (r.shape() != Shape{1, 4 * hidden, hidden})
    return base::fail(fmt::format("LSTM R has shape {}", shape_text(r.shape())));
  if (c.has(3) && (c.in(3).type() != DType::Float || c.in(3).shape() != Shape{1, 8 * hidden})) {
    return base::fail("LSTM B must be float32 [1, 8 * hidden]");
  }
  if (c.has(4)) return base::fail("LSTM sequence_lens is not supported");
  for (std::size_t i : {std::size_t{5}, std::size_t{6}}) {
    if (c.has(i) && (c.in(i).type() != DType::Float || c.in(i).shape() != Shape{1, batch, hidden})) {
      return base::fail("LSTM initial state must be float32 [1, batch, hidden]");
    }
  }
  if (c.has(7)) return base::fail("LSTM peepholes are not supported");
  return {};
}

base::Status nn_lstm(KernelContext& c) {
  const Tensor& x = c.in(0);
  VTRY(expect_type(x, DType::Float, "LSTM X"));
  if (x.rank() != 3) return base::fail("LSTM X must have rank 3");
  const std::int64_t hidden = c.node().attrs.hidden_size;
  const std::int64_t steps = x.shape()[0], batch = x.shape()[1], input = x.shape()[2];
  VTRY(nn_lstm_check(c, hidden, batch, input));
  const std::int64_t gates_n = 4 * hidden;
  const std::int64_t gate_count = VTRY(checked_count({steps, batch, gates_n}, DType::Float));
  const std::int64_t state_n = batch * hidden;
  float* scratch = c.scratch(static_cast<std::size_t>(gate_count + 2 * state_n) * sizeof(float));
  float* gates = scratch;
  float* h = gates + gate_count;
  float* cell = h + state_n;
  // Input projections of every step at once.
  nn_gemm(true, steps * batch, gates_n, input, x.data<float>(), input, c.in(1).data<float>(), input, gates, gates_n,
          false);
  if (c.has(3)) {
    const float* bias = c.in(3).data<float>();
    for (std::int64_t row = 0; row < steps * batch; ++row) {
      for (std::int64_t g = 0; g < gates_n; ++g) gates[row * gates_n + g] += bias[g] + bias[gates_n + g];
    }
  }
  if (c.has(5)) {
    std::copy_n(c.in(5).data<float>(), state_n, h);
  } else {
    std::fill_n(h, state_n, 0.0f);
  }
  if (c.has(6)) {
    std::copy_n(c.in(6).data<float>(), state_n, cell);
  } else {
    std::fill_n(cell, state_n, 0.0f);
  }
  Tensor* y = VTRY(c.out(0, DType::Float, {steps, 1, batch, hidden}));
  for (std::int64_t t = 0; t < steps; ++t) {
    float* g = gates + t * batch * gates_n;
    nn_gemm(true, batch, gates_n, hidden, h, hidden, c.in(2).data<float>(), hidden, g, gates_n, true);
    for (std::int64_t b = 0; b < batch; ++b) {
      const float* gb = g + b * gates_n;  // gate order: input, output, forget, cell
      for (std::int64_t j = 0; j < hidden; ++j) {
        const float i_gate = nn_sigmoid(gb[j]);
        const float o_gate = nn_sigmoid(gb[hidden + j]);
        const float f_gate = nn_sigmoid(gb[2 * hidden + j]);
        const float candidate = std::tanh(gb[3 * hidden + j]);
        float& cj = cell[b * hidden + j];
        cj = f_gate * cj + i_gate * candidate;
        h[b * hidden + j] = o_gate * std::tanh(cj);
      }
    }
    std::copy_n(h, state_n, y->data<float>() + t * state_n);
  }
  // Copies, not memcpy: an empty batch gives outputs without a buffer.
  Tensor* yh = VTRY(c.out(1, DType::Float, {1, batch, hidden}));
  std::copy_n(h, state_n, yh->data<float>());
  Tensor* yc = VTRY(c.out(2, DType::Float, {1, batch, hidden}));
  std::copy_n(cell, state_n, yc->data<float>());
  return {};
}

// Calls f(in_row, out_row, n) for each row of the last axis, the rows split over the threads.
template <class F>
void nn_rows(KernelContext& c, const Tensor& x, Tensor& out, F f) {
  const std::int64_t n = x.shape().back();
  const std::int64_t rows = n == 0 ? 0 : x.count() / n;
  const float* px = x.data<float>();
  float* po = out.data<float>();
  c.parallel().run(rows, grain_for(n, kSliceElements), [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t r = begin; r < end; ++r) f(px + r * n, po + r * n, n);
  });
}

// One row's Softmax; `in` may be `o`.
void nn_softmax_row(const float* in, float* o, std::int64_t n) {
  if (n == 0) return;
  const float top = *std::max_element(in, in + n);
  float sum = 0.0f;
  for (std::int64_t j = 0; j < n; ++j) o[j] = fast_exp(in[j] - top);  // apart from the sum: vectorised
  for (std::int64_t j = 0; j < n; ++j) sum += o[j];
  const float scale = 1.0f / sum;
  for (std::int64_t j = 0; j < n; ++j) o[j] *= scale;
}

base::Status nn_softmax(KernelContext& c) {
  const Tensor& x = c.in(0);
  VTRY(expect_type(x, DType::Float, "Softmax input"));
  if (x.rank() == 0) return base::fail("Softmax of a scalar");
  const std::int64_t axis = VTRY(normalise_axis(c.node().attrs.axis, x.rank()));
  if (axis != x.rank() - 1) return base::fail("Softmax runs on the last axis only");
  Tensor* out = VTRY(c.out(0, DType::Float, x.shape()));
  nn_rows(c, x, *out, [](const float* in, float* o, std::int64_t n) { nn_softmax_row(in, o, n); });
  return {};
}

// Q, K, V in [batch, length, heads, size] (the projections before their head Transposes);
// per batch item and head: scores = alpha * Q K^T (+ mask), their Softmax by rows, times V,
// written straight into [batch, length, heads, size]. The heads are strided views, so nothing
// is transposed or copied.
base::Status nn_attention(KernelContext& c) {
  const Tensor& q = c.in(0);
  const Tensor& k = c.in(1);
  const Tensor& v = c.in(2);
  for (const Tensor* t : {&q, &k, &v}) {
    VTRY(expect_type(*t, DType::Float, "attention input"));
    if (t->rank() != 4) return base::fail("attention inputs must have rank 4");
  }
  const std::int64_t batch = q.shape()[0], lq = q.shape()[1], heads = q.shape()[2], d = q.shape()[3];
  const std::int64_t lk = k.shape()[1], dv = v.shape()[3];
  if (k.shape() != Shape{batch, lk, heads, d} || v.shape() != Shape{batch, lk, heads, dv}) {
    return base::fail(fmt::format("attention shapes {}, {} and {} do not fit", shape_text(q.shape()),
                                  shape_text(k.shape()), shape_text(v.shape())));
  }
  const Shape full{batch, heads, lq, lk};
  std::array<std::int64_t, 4> mask_step{};  // per axis of `full`, 0 where the mask broadcasts
  const float* mask = nullptr;
  if (c.has(3)) {
    const Tensor& m = c.in(3);
    VTRY(expect_type(m, DType::Float, "attention mask"));
    if (m.rank() > 4) return base::fail("attention mask has rank above 4");
    std::int64_t stride = 1;
    for (std::size_t back = 0; back < static_cast<std::size_t>(m.rank()); ++back) {
      const std::int64_t dim = m.shape()[m.shape().size() - 1 - back];
      if (dim != 1 && dim != full[3 - back]) {
        return base::fail(
            fmt::format("attention mask {} does not broadcast to {}", shape_text(m.shape()), shape_text(full)));
      }
      mask_step[3 - back] = dim == 1 ? 0 : stride;
      stride *= dim;
    }
    mask = m.data<float>();
  }
  VTRY(checked_count({lq, lk}, DType::Float));  // one head's scores
  Tensor* out = VTRY(c.out(0, DType::Float, {batch, lq, heads, dv}));
  const float alpha = c.node().attrs.alpha;
  const std::int64_t ldq = heads * d, ldv = heads * dv;
  const float* pq = q.data<float>();
  const float* pk = k.data<float>();
  const float* pv = v.data<float>();
  float* po = out->data<float>();
  const std::int64_t per_item = 2 * lq * lk * (d + dv);
  c.parallel().run(batch * heads, grain_for(per_item, kSliceFlops), [&](std::int64_t begin, std::int64_t end) {
    thread_local std::vector<float> scores;  // this thread's room for one head's scores
    scores.resize(static_cast<std::size_t>(lq * lk));
    float* s = scores.data();
    for (std::int64_t item = begin; item < end; ++item) {
      const std::int64_t b = item / heads, h = item % heads;
      const float* qh = pq + b * lq * ldq + h * d;
      const float* kh = pk + b * lk * ldq + h * d;
      if (d == 0) {
        std::fill_n(s, lq * lk, 0.0f);
      } else {
        std::lock_guard lock(nn_blas_mutex());
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<blasint>(lq), static_cast<blasint>(lk),
                    static_cast<blasint>(d), alpha, qh, static_cast<blasint>(ldq), kh, static_cast<blasint>(ldq), 0.0f,
                    s, static_cast<blasint>(lk));
      }
      for (std::int64_t i = 0; i < lq; ++i) {
        float* row = s + i * lk;
        if (mask != nullptr) {
          const float* mr = mask + b * mask_step[0] + h * mask_step[1] + i * mask_step[2];
          if (mask_step[3] == 0) {
            for (std::int64_t j = 0; j < lk; ++j) row[j] += mr[0];
          } else {
            for (std::int64_t j = 0; j < lk; ++j) row[j] += mr[j];
          }
        }
        nn_softmax_row(row, row, lk);
      }
      nn_gemm(false, lq, dv, lk, s, lk, pv + b * lk * ldv + h * dv, ldv, po + b * lq * ldv + h * dv, ldv, false);
    }
  });
  // Outputs after the first stand for the Shape nodes that read the context, [batch, heads,
  // lq, dv] before its transpose.
  for (std::size_t i = 1; i < c.node().outputs.size(); ++i) {
    Tensor* shape = VTRY(c.out(i, DType::Int64, {4}));
    const std::int64_t dims[] = {batch, heads, lq, dv};
    std::copy(std::begin(dims), std::end(dims), shape->data<std::int64_t>());
  }
  return {};
}

base::Status nn_layer_norm(KernelContext& c) {
  const Tensor& x = c.in(0);
  VTRY(expect_type(x, DType::Float, "LayerNormalization input"));
  if (x.rank() == 0) return base::fail("LayerNormalization of a scalar");
  const std::int64_t n = x.shape().back();
  const Tensor& scale = c.in(1);
  if (scale.type() != DType::Float || scale.count() != n) return base::fail("LayerNormalization scale does not fit");
  const float* bias = nullptr;
  if (c.has(2)) {
    if (c.in(2).type() != DType::Float || c.in(2).count() != n)
      return base::fail("LayerNormalization bias does not fit");
    bias = c.in(2).data<float>();
  }
  Tensor* out = VTRY(c.out(0, DType::Float, x.shape()));
  const float eps = c.node().attrs.epsilon;
  const float* ps = scale.data<float>();
  nn_rows(c, x, *out, [&](const float* in, float* o, std::int64_t width) {
    float mean = 0.0f;
    for (std::int64_t j = 0; j < width; ++j) mean += in[j];
    mean /= static_cast<float>(width);
    float var = 0.0f;
    for (std::int64_t j = 0; j < width; ++j) var += (in[j] - mean) * (in[j] - mean);
    const float inv = 1.0f / std::sqrt(var / static_cast<float>(width) + eps);
    for (std::int64_t j = 0; j < width; ++j) o[j] = (in[j] - mean) * inv * ps[j] + (bias != nullptr ? bias[j] : 0.0f);
  });
  return {};
}

base::Status nn_reduce_mean(KernelContext& c) {
  const Tensor& x = c.in(0);
  VTRY(expect_type(x, DType::Float, "ReduceMean input"));
  const std::size_t rank = x.shape().size();
  std::vector<bool> reduced(rank, c.node().attrs.ints.empty());
  for (std::int64_t a : c.node().attrs.ints)
    reduced[static_cast<std::size_t>(VTRY(normalise_axis(a, x.rank())))] = true;
  Shape shape, kept;
  std::vector<std::int64_t> out_stride(rank, 0);
  std::int64_t stride = 1, group = 1;
  for (std::size_t d = rank; d-- > 0;) {
    if (reduced[d]) {
      group *= x.shape()[d];
    } else {
      out_stride[d] = stride;
      stride *= x.shape()[d];
    }
  }
  for (std::size_t d = 0; d < rank; ++d) {
    if (!reduced[d]) {
      shape.push_back(x.shape()[d]);
    } else if (c.node().attrs.keepdims != 0) {
      shape.push_back(1);
    }
  }
  Tensor* out = VTRY(c.out(0, DType::Float, std::move(shape)));
  float* po = out->data<float>();
  std::fill_n(po, out->count(), 0.0f);
  std::vector<std::int64_t> idx(rank, 0);
  for (std::int64_t i = 0; i < x.count(); ++i) {
    std::int64_t o = 0;
    for (std::size_t d = 0; d < rank; ++d) o += idx[d] * out_stride[d];
    po[o] += x.data<float>()[i];
    for (std::size_t d = rank; d-- > 0;) {
      if (++idx[d] < x.shape()[d]) break;
      idx[d] = 0;
    }
  }
  if (group > 0) {
    for (std::int64_t i = 0; i < out->count(); ++i) po[i] /= static_cast<float>(group);
  } else {
    std::fill_n(po, out->count(), NAN);
  }
  return {};
}

}  // namespace

base::Status run_nn_op(KernelContext& c) {
  switch (c.node().op) {
    case Op::MatMul:
    case Op::MatMulBias: return nn_matmul(c);
    case Op::Attention: return nn_attention(c);
    case Op::Conv: return nn_conv(c);
    case Op::LSTM: return nn_lstm(c);
    case Op::Softmax: return nn_softmax(c);
    case Op::LayerNormalization: return nn_layer_norm(c);
    case Op::ReduceMean: return nn_reduce_mean(c);
    default: return base::fail("not a network operator");
  }
}

}  // namespace vantlecor::onnx
