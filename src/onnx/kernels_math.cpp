// Element-wise kernels: the broadcasting binary operators, the unary ones and Cast.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

#include "onnx/kernels.h"

namespace vantlecor::onnx {

namespace {

// Where each operand's element lies for an output position: strides in the output's rank,
// 0 along broadcast dimensions.
struct MathBroadcast {
  Shape out;
  std::vector<std::int64_t> a_strides, b_strides;
};

base::Result<MathBroadcast> math_broadcast(const Shape& a, const Shape& b) {
  const std::size_t rank = std::max(a.size(), b.size());
  MathBroadcast r;
  r.out.assign(rank, 1);
  r.a_strides.assign(rank, 0);
  r.b_strides.assign(rank, 0);
  std::int64_t sa = 1, sb = 1;
  for (std::size_t k = 0; k < rank; ++k) {
    const std::size_t i = rank - 1 - k;
    const std::int64_t da = k < a.size() ? a[a.size() - 1 - k] : 1;
    const std::int64_t db = k < b.size() ? b[b.size() - 1 - k] : 1;
    if (da != db && da != 1 && db != 1) {
      return base::fail(fmt::format("shapes {} and {} do not broadcast", shape_text(a), shape_text(b)));
    }
    r.out[i] = da == 1 ? db : da;
    r.a_strides[i] = da == 1 ? 0 : sa;
    r.b_strides[i] = db == 1 ? 0 : sb;
    sa *= da;
    sb *= db;
  }
  return r;
}

// Calls f(out_offset, a_offset, b_offset, a_step, b_step, n) for each run of the last dimension.
template <class F>
void for_each_row(const MathBroadcast& bc, std::int64_t row_begin, std::int64_t row_end, F&& f) {
  const std::size_t rank = bc.out.size();
  const std::int64_t inner = rank == 0 ? 1 : bc.out[rank - 1];
  const std::int64_t a_step = rank == 0 ? 0 : bc.a_strides[rank - 1];
  const std::int64_t b_step = rank == 0 ? 0 : bc.b_strides[rank - 1];
  for (std::int64_t row = row_begin; row < row_end; ++row) {
    std::int64_t rest = row, a_off = 0, b_off = 0;
    for (std::size_t k = 1; k < rank; ++k) {
      const std::size_t i = rank - 1 - k;
      const std::int64_t idx = rest % bc.out[i];
      rest /= bc.out[i];
      a_off += idx * bc.a_strides[i];
      b_off += idx * bc.b_strides[i];
    }
    f(row * inner, a_off, b_off, a_step, b_step, inner);
  }
}

// One run of the last dimension; the common step patterns get loops the compiler vectorises.
template <class T, class R, class F>
void math_run(R* out, const T* a, std::int64_t as, const T* b, std::int64_t bs, std::int64_t n, F op) {
  if (as == 1 && bs == 1) {
    for (std::int64_t j = 0; j < n; ++j) out[j] = op(a[j], b[j]);
  } else if (as == 1 && bs == 0) {
    const T y = *b;
    for (std::int64_t j = 0; j < n; ++j) out[j] = op(a[j], y);
  } else if (as == 0 && bs == 1) {
    const T x = *a;
    for (std::int64_t j = 0; j < n; ++j) out[j] = op(x, b[j]);
  } else {
    for (std::int64_t j = 0; j < n; ++j) out[j] = op(a[j * as], b[j * bs]);
  }
}

template <class T, class R, class F>
base::Status math_apply(KernelContext& c, DType out_type, F op) {
  const Tensor& a = c.in(0);
  const Tensor& b = c.in(1);
  auto bc = VTRY(math_broadcast(a.shape(), b.shape()));
  Tensor* out = VTRY(c.out(0, out_type, bc.out));
  const T* pa = a.data<T>();
  const T* pb = b.data<T>();
  R* po = out->data<R>();
  if (out->count() == 0) return {};
  const std::int64_t inner = bc.out.empty() ? 1 : bc.out.back();
  const std::int64_t rows = out->count() / inner;
  c.parallel().run(rows, grain_for(inner, kSliceElements), [&](std::int64_t begin, std::int64_t end) {
    for_each_row(
        bc, begin, end,
        [&](std::int64_t o, std::int64_t ao, std::int64_t bo, std::int64_t as, std::int64_t bs, std::int64_t n) {
          for (std::int64_t j = 0; j < n; ++j) po[o + j] = op(pa[ao + j * as], pb[bo + j * bs]);
        });
  });
  return {};
}

float math_pow(float x, float y) {
  if (y == 2.0f) return x * x;
  if (y == 0.5f) return std::sqrt(x);
  return std::pow(x, y);
}

template <class T>
base::Status math_arith(KernelContext& c, DType type) {
  // Integers wrap on overflow (hostile shapes may overflow; that must not be undefined).
  using U = std::conditional_t<std::is_integral_v<T>, std::uint64_t, T>;
  switch (c.node().op) {
    case Op::Add:
      return math_apply<T, T>(c, type, [](T x, T y) { return static_cast<T>(static_cast<U>(x) + static_cast<U>(y)); });
    case Op::Sub:
      return math_apply<T, T>(c, type, [](T x, T y) { return static_cast<T>(static_cast<U>(x) - static_cast<U>(y)); });
    case Op::Mul:
      return math_apply<T, T>(c, type, [](T x, T y) { return static_cast<T>(static_cast<U>(x) * static_cast<U>(y)); });
    case Op::Div:
      if constexpr (std::is_integral_v<T>) {
        return math_apply<T, T>(c, type, [](T x, T y) -> T {
          if (y == 0 || (y == -1 && x == std::numeric_limits<T>::min())) return 0;  // no trap on hostile data
          return x / y;
        });
      } else {
        return math_apply<T, T>(c, type, [](T x, T y) { return x / y; });
      }
    case Op::Equal: return math_apply<T, std::uint8_t>(c, DType::Bool, [](T x, T y) -> std::uint8_t { return x == y; });
    default: return base::fail("not an arithmetic operator");
  }
}

}  // namespace

base::Status run_binary(KernelContext& c) {
  const Tensor& a = c.in(0);
  const Tensor& b = c.in(1);
  if (a.type() != b.type()) {
    return base::fail(fmt::format("operand types differ ({} and {})", dtype_name(a.type()), dtype_name(b.type())));
  }
  if (c.node().op == Op::Pow) {
    VTRY(expect_type(a, DType::Float, "Pow base"));
    return math_apply<float, float>(c, DType::Float, math_pow);
  }
  switch (a.type()) {
    case DType::Float: return math_arith<float>(c, DType::Float);
    case DType::Int64: return math_arith<std::int64_t>(c, DType::Int64);
    case DType::Bool:
      if (c.node().op != Op::Equal) return base::fail("arithmetic on bool tensors");
      return math_apply<std::uint8_t, std::uint8_t>(
          c, DType::Bool, [](std::uint8_t x, std::uint8_t y) -> std::uint8_t { return x == y; });
  }
  return base::fail("unknown element type");
}

namespace {

template <class F>
base::Status math_unary_float(KernelContext& c, F f) {
  const Tensor& x = c.in(0);
  VTRY(expect_type(x, DType::Float, "input"));
  Tensor* out = VTRY(c.out(0, DType::Float, x.shape()));
  const float* px = x.data<float>();
  float* po = out->data<float>();
  c.parallel().run(x.count(), kSliceElements, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) po[i] = f(px[i]);
  });
  return {};
}

template <class From, class To>
void math_convert(const Tensor& x, Tensor& out) {
  const From* px = x.data<From>();
  To* po = out.data<To>();
  for (std::int64_t i = 0; i < x.count(); ++i) {
    if constexpr (std::is_same_v<To, std::uint8_t>) {
      po[i] = px[i] != From{} ? 1 : 0;
    } else if constexpr (std::is_same_v<To, std::int64_t> && std::is_same_v<From, float>) {
      // Out-of-range or NaN floats give 0 rather than undefined behaviour.
      po[i] = std::isfinite(px[i]) && std::fabs(px[i]) < 9.2e18f ? static_cast<std::int64_t>(px[i]) : 0;
    } else {
      po[i] = static_cast<To>(px[i]);
    }
  }
}

template <class From>
base::Status math_cast_from(const Tensor& x, Tensor& out) {
  switch (out.type()) {
    case DType::Float: math_convert<From, float>(x, out); break;
    case DType::Int64: math_convert<From, std::int64_t>(x, out); break;
    case DType::Bool: math_convert<From, std::uint8_t>(x, out); break;
  }
  return {};
}

base::Status math_cast(KernelContext& c) {
  const Tensor& x = c.in(0);
  Tensor* out = VTRY(c.out(0, static_cast<DType>(c.node().attrs.to), x.shape()));
  switch (x.type()) {
    case DType::Float: return math_cast_from<float>(x, *out);
    case DType::Int64: return math_cast_from<std::int64_t>(x, *out);
    case DType::Bool: return math_cast_from<std::uint8_t>(x, *out);
  }
  return {};
}

base::Status math_not(KernelContext& c) {
  const Tensor& x = c.in(0);
  VTRY(expect_type(x, DType::Bool, "input"));
  Tensor* out = VTRY(c.out(0, DType::Bool, x.shape()));
  for (std::int64_t i = 0; i < x.count(); ++i) out->data<std::uint8_t>()[i] = x.data<std::uint8_t>()[i] ? 0 : 1;
  return {};
}

}  // namespace

base::Status run_unary(KernelContext& c) {
  switch (c.node().op) {
    case Op::Sqrt: return math_unary_float(c, [](float v) { return std::sqrt(v); });
    case Op::Erf: return math_unary_float(c, [](float v) { return fast_erf(v); });
    case Op::Relu: return math_unary_float(c, [](float v) { return v > 0.0f ? v : 0.0f; });
    case Op::Sigmoid: return math_unary_float(c, [](float v) { return 1.0f / (1.0f + fast_exp(-v)); });
    case Op::Gelu: {
      const auto& k = c.node().attrs.constants;
      const float a = k[0], b = k[1], scale = k[2];
      return math_unary_float(c, [=](float v) { return (v * (fast_erf(v / a) + b)) * scale; });
    }
    case Op::Cast: return math_cast(c);
    case Op::Not: return math_not(c);
    default: return base::fail("not a unary operator");
  }
}

}  // namespace vantlecor::onnx
