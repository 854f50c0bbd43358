// Shape and data-movement kernels: the ones that only read shapes, or move elements without
// arithmetic (bytes are copied whatever the element type).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "onnx/kernels.h"

namespace vantlecor::onnx {

std::vector<std::int64_t> int64_list(const Tensor& t) {
  auto v = t.int64_values();
  return {v.begin(), v.end()};
}

base::Status expect_type(const Tensor& t, DType type, const char* what) {
  if (t.type() == type) return {};
  return base::fail(fmt::format("{} must be {}, not {}", what, dtype_name(type), dtype_name(t.type())));
}

base::Result<std::int64_t> normalise_axis(std::int64_t axis, std::int64_t rank) {
  if (axis < -rank || axis >= rank) return base::fail(fmt::format("axis {} is out of range for rank {}", axis, rank));
  return axis < 0 ? axis + rank : axis;
}

namespace {

base::Status shape_copy_as(KernelContext& c, Shape shape) {
  const Tensor& x = c.in(0);
  Tensor* out = VTRY(c.out(0, x.type(), std::move(shape)));
  if (out->count() != x.count()) {
    return base::fail(fmt::format("cannot reshape {} elements into {}", x.count(), shape_text(out->shape())));
  }
  if (x.bytes() > 0) std::memcpy(out->data<std::byte>(), x.data<std::byte>(), x.bytes());
  return {};
}

base::Status shape_reshape(KernelContext& c) {
  const Tensor& x = c.in(0);
  VTRY(expect_type(c.in(1), DType::Int64, "Reshape shape"));
  Shape shape = int64_list(c.in(1));
  int infer = -1;
  std::int64_t known = 1;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 0) {
      if (i >= x.shape().size()) return base::fail("Reshape copies a dimension the input does not have");
      shape[i] = x.shape()[i];
    }
    if (shape[i] == -1) {
      if (infer >= 0) return base::fail("Reshape has more than one -1");
      infer = static_cast<int>(i);
      continue;
    }
    if (shape[i] < 0) return base::fail(fmt::format("Reshape to negative dimension {}", shape[i]));
    if (__builtin_mul_overflow(known, shape[i], &known)) return base::fail("Reshape shape overflows");
  }
  if (infer >= 0) {
    if (known == 0 || x.count() % known != 0) {
      return base::fail(fmt::format("cannot reshape {} elements into {}", x.count(), shape_text(shape)));
    }
    shape[static_cast<std::size_t>(infer)] = x.count() / known;
  }
  return shape_copy_as(c, std::move(shape));
}

base::Result<std::vector<std::int64_t>> shape_axes(KernelContext& c, std::int64_t rank) {
  std::vector<std::int64_t> axes;
  if (c.has(1)) {
    VTRY(expect_type(c.in(1), DType::Int64, "axes"));
    for (std::int64_t a : c.in(1).int64_values()) axes.push_back(VTRY(normalise_axis(a, rank)));
  }
  std::sort(axes.begin(), axes.end());
  if (std::adjacent_find(axes.begin(), axes.end()) != axes.end()) return base::fail("an axis is repeated");
  return axes;
}

base::Status shape_squeeze(KernelContext& c) {
  const Shape& in = c.in(0).shape();
  const auto axes = VTRY(shape_axes(c, static_cast<std::int64_t>(in.size())));
  Shape shape;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const bool listed = std::binary_search(axes.begin(), axes.end(), static_cast<std::int64_t>(i));
    if (listed && in[i] != 1) return base::fail(fmt::format("cannot squeeze axis {} of size {}", i, in[i]));
    if (!(listed || (axes.empty() && in[i] == 1))) shape.push_back(in[i]);
  }
  return shape_copy_as(c, std::move(shape));
}

base::Status shape_unsqueeze(KernelContext& c) {
  const Shape& in = c.in(0).shape();
  if (!c.has(1)) return base::fail("Unsqueeze needs axes");
  const auto axes = VTRY(shape_axes(c, static_cast<std::int64_t>(in.size() + c.in(1).count())));
  Shape shape;
  std::size_t next = 0;
  for (std::size_t i = 0; i < in.size() + axes.size(); ++i) {
    if (std::binary_search(axes.begin(), axes.end(), static_cast<std::int64_t>(i))) {
      shape.push_back(1);
    } else {
      shape.push_back(in[next++]);
    }
  }
  return shape_copy_as(c, std::move(shape));
}

base::Status shape_of(KernelContext& c) {
  const Shape& in = c.in(0).shape();
  if (c.node().op == Op::Size) {
    Tensor* out = VTRY(c.out(0, DType::Int64, {}));
    *out->data<std::int64_t>() = c.in(0).count();
    return {};
  }
  Tensor* out = VTRY(c.out(0, DType::Int64, {static_cast<std::int64_t>(in.size())}));
  std::copy(in.begin(), in.end(), out->data<std::int64_t>());
  return {};
}

base::Status shape_constant_of_shape(KernelContext& c) {
  const Tensor* value = c.value(c.node().attrs.value);
  VTRY(expect_type(c.in(0), DType::Int64, "ConstantOfShape shape"));
  const DType type = value != nullptr ? value->type() : DType::Float;
  Tensor* out = VTRY(c.out(0, type, int64_list(c.in(0))));
  const std::size_t size = element_size(type);
  std::byte zero[8] = {};
  const std::byte* fill = value != nullptr && value->count() == 1 ? value->data<std::byte>() : zero;
  for (std::int64_t i = 0; i < out->count(); ++i) std::memcpy(out->data<std::byte>() + i * size, fill, size);
  return {};
}

base::Status shape_concat(KernelContext& c) {
  const Tensor& first = c.in(0);
  const std::int64_t axis = VTRY(normalise_axis(c.node().attrs.axis, first.rank()));
  Shape shape = first.shape();
  shape[static_cast<std::size_t>(axis)] = 0;
  for (std::size_t i = 0; i < c.node().inputs.size(); ++i) {
    const Tensor& t = c.in(i);
    if (t.type() != first.type() || t.rank() != first.rank()) return base::fail("Concat inputs differ in type or rank");
    for (std::size_t d = 0; d < shape.size(); ++d) {
      if (static_cast<std::int64_t>(d) != axis && t.shape()[d] != first.shape()[d]) {
        return base::fail(fmt::format("Concat inputs {} and {} differ off the axis", shape_text(first.shape()),
                                      shape_text(t.shape())));
      }
    }
    shape[static_cast<std::size_t>(axis)] += t.shape()[static_cast<std::size_t>(axis)];
  }
  Tensor* out = VTRY(c.out(0, first.type(), shape));
  std::int64_t outer = 1;
  for (std::int64_t d = 0; d < axis; ++d) outer *= shape[static_cast<std::size_t>(d)];
  const std::size_t row = out->count() == 0 ? 0 : out->bytes() / static_cast<std::size_t>(outer);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < c.node().inputs.size(); ++i) {
    const Tensor& t = c.in(i);
    const std::size_t part = outer == 0 ? 0 : t.bytes() / static_cast<std::size_t>(outer);
    for (std::int64_t o = 0; o < outer && part > 0; ++o) {
      std::memcpy(out->data<std::byte>() + o * row + offset, t.data<std::byte>() + o * part, part);
    }
    offset += part;
  }
  return {};
}

base::Status shape_gather(KernelContext& c) {
  const Tensor& data = c.in(0);
  const Tensor& indices = c.in(1);
  VTRY(expect_type(indices, DType::Int64, "Gather indices"));
  const std::int64_t axis = VTRY(normalise_axis(c.node().attrs.axis, data.rank()));
  const std::int64_t n = data.shape()[static_cast<std::size_t>(axis)];
  Shape shape(data.shape().begin(), data.shape().begin() + axis);
  shape.insert(shape.end(), indices.shape().begin(), indices.shape().end());
  shape.insert(shape.end(), data.shape().begin() + axis + 1, data.shape().end());
  for (std::int64_t idx : indices.int64_values()) {
    if (idx < -n || idx >= n) return base::fail(fmt::format("Gather index {} is out of range [0, {})", idx, n));
  }
  Tensor* out = VTRY(c.out(0, data.type(), std::move(shape)));
  std::int64_t outer = 1;
  for (std::int64_t d = 0; d < axis; ++d) outer *= data.shape()[static_cast<std::size_t>(d)];
  const std::size_t inner = n == 0 || outer == 0 ? 0 : data.bytes() / static_cast<std::size_t>(outer * n);
  const auto idx = indices.int64_values();
  std::byte* dst = out->data<std::byte>();
  for (std::int64_t o = 0; o < outer && inner > 0; ++o) {
    for (std::int64_t k : idx) {
      if (k < 0) k += n;
      std::memcpy(dst, data.data<std::byte>() + (o * n + k) * inner, inner);
      dst += inner;
    }
  }
  return {};
}

// Element strides of a row-major shape.
std::vector<std::int64_t> shape_strides(const Shape& shape) {
  std::vector<std::int64_t> s(shape.size(), 1);
  for (std::size_t i = shape.size(); i-- > 1;) s[i - 1] = s[i] * shape[i];
  return s;
}

// Copies elements from `src` to a new tensor of `shape`, where output index `o` along dim d
// reads source index start[d] + o * step[d].
base::Status shape_strided_copy(KernelContext& c, const Tensor& src, Shape shape,
                                const std::vector<std::int64_t>& start, const std::vector<std::int64_t>& step,
                                const std::vector<std::int64_t>& src_strides) {
  Tensor* out = VTRY(c.out(0, src.type(), std::move(shape)));
  const std::size_t size = element_size(src.type());
  const Shape& os = out->shape();
  const std::size_t rank = os.size();
  std::vector<std::int64_t> idx(rank, 0);
  for (std::int64_t i = 0; i < out->count(); ++i) {
    std::int64_t off = 0;
    for (std::size_t d = 0; d < rank; ++d) off += (start[d] + idx[d] * step[d]) * src_strides[d];
    std::memcpy(out->data<std::byte>() + i * static_cast<std::int64_t>(size),
                src.data<std::byte>() + off * static_cast<std::int64_t>(size), size);
    for (std::size_t d = rank; d-- > 0;) {
      if (++idx[d] < os[d]) break;
      idx[d] = 0;
    }
  }
  return {};
}

base::Status shape_slice(KernelContext& c) {
  const Tensor& x = c.in(0);
  const std::size_t rank = x.shape().size();
  for (std::size_t i = 1; i < c.node().inputs.size(); ++i) {
    if (c.has(i)) VTRY(expect_type(c.in(i), DType::Int64, "Slice bounds"));
  }
  const auto starts = int64_list(c.in(1));
  const auto ends = int64_list(c.in(2));
  std::vector<std::int64_t> axes;
  if (c.has(3)) {
    axes = int64_list(c.in(3));
  } else {
    for (std::size_t i = 0; i < starts.size(); ++i) axes.push_back(static_cast<std::int64_t>(i));
  }
  std::vector<std::int64_t> steps = c.has(4) ? int64_list(c.in(4)) : std::vector<std::int64_t>(starts.size(), 1);
  if (ends.size() != starts.size() || axes.size() != starts.size() || steps.size() != starts.size()) {
    return base::fail("Slice starts, ends, axes and steps differ in length");
  }
  Shape shape = x.shape();
  std::vector<std::int64_t> start(rank, 0), step(rank, 1);
  std::vector<bool> seen(rank, false);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const auto a = static_cast<std::size_t>(VTRY(normalise_axis(axes[i], static_cast<std::int64_t>(rank))));
    if (seen[a]) return base::fail("Slice repeats an axis");
    seen[a] = true;
    const std::int64_t dim = x.shape()[a];
    const std::int64_t s = steps[i];
    if (s == 0) return base::fail("Slice step is 0");
    auto adjusted = [dim](std::int64_t v) { return v < 0 ? v + dim : v; };
    std::int64_t b = 0, n = 0;
    if (dim == 0) {
      n = 0;
    } else if (s > 0) {
      b = std::clamp<std::int64_t>(adjusted(starts[i]), 0, dim);
      const std::int64_t e = std::clamp<std::int64_t>(adjusted(ends[i]), 0, dim);
      n = e > b ? (e - b - 1) / s + 1 : 0;
    } else {
      b = std::clamp<std::int64_t>(adjusted(starts[i]), 0, dim - 1);
      const std::int64_t e = std::clamp<std::int64_t>(adjusted(ends[i]), -1, dim - 1);
      n = b > e ? (s == INT64_MIN ? 1 : (b - e - 1) / -s + 1) : 0;
    }
    shape[a] = n;
    start[a] = b;
    step[a] = s;
  }
  return shape_strided_copy(c, x, std::move(shape), start, step, shape_strides(x.shape()));
}

base::Status shape_transpose(KernelContext& c) {
  const Tensor& x = c.in(0);
  const std::size_t rank = x.shape().size();
  std::vector<std::int64_t> perm = c.node().attrs.ints;
  if (perm.empty()) {
    for (std::size_t i = 0; i < rank; ++i) perm.push_back(static_cast<std::int64_t>(rank - 1 - i));
  }
  if (perm.size() != rank) return base::fail(fmt::format("Transpose perm has {} axes for rank {}", perm.size(), rank));
  const auto in_strides = shape_strides(x.shape());
  Shape shape(rank);
  std::vector<std::int64_t> strides(rank);
  for (std::size_t i = 0; i < rank; ++i) {
    shape[i] = x.shape()[static_cast<std::size_t>(perm[i])];
    strides[i] = in_strides[static_cast<std::size_t>(perm[i])];
  }
  if (rank == 0 || perm.back() != static_cast<std::int64_t>(rank - 1) || x.type() != DType::Float) {
    return shape_strided_copy(c, x, std::move(shape), std::vector<std::int64_t>(rank, 0),
                              std::vector<std::int64_t>(rank, 1), strides);
  }
  // The last axis stays: copy whole rows.
  Tensor* out = VTRY(c.out(0, x.type(), shape));
  const std::int64_t inner = shape.back();
  const std::int64_t rows = inner == 0 ? 0 : out->count() / inner;
  const float* src = x.data<float>();
  float* dst = out->data<float>();
  c.parallel().run(rows, 64, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t r = begin; r < end; ++r) {
      std::int64_t rest = r, off = 0;
      for (std::size_t d = rank - 1; d-- > 0;) {
        off += (rest % shape[d]) * strides[d];
        rest /= shape[d];
      }
      std::memcpy(dst + r * inner, src + off, static_cast<std::size_t>(inner) * sizeof(float));
    }
  });
  return {};
}

base::Status shape_pad(KernelContext& c) {
  const Tensor& x = c.in(0);
  VTRY(expect_type(c.in(1), DType::Int64, "Pad pads"));
  const auto pads = int64_list(c.in(1));
  const std::size_t rank = x.shape().size();
  if (pads.size() != 2 * rank) return base::fail(fmt::format("Pad has {} pads for rank {}", pads.size(), rank));
  if (x.type() != DType::Float) return base::fail("Pad input must be float32");
  float fill = 0.0f;
  if (c.has(2) && c.in(2).type() == DType::Float && c.in(2).count() > 0) fill = c.in(2).data<float>()[0];
  Shape shape(rank);
  for (std::size_t d = 0; d < rank; ++d) {
    const std::int64_t before = pads[d], after = pads[d + rank];
    if (before < 0 || after < 0) return base::fail("Pad with negative pads is not supported");
    if (c.node().attrs.reflect && (before >= x.shape()[d] || after >= x.shape()[d])) {
      return base::fail(fmt::format("reflect Pad of {} needs pads below {}", shape_text(x.shape()), x.shape()[d]));
    }
    if (__builtin_add_overflow(x.shape()[d], before, &shape[d]) || __builtin_add_overflow(shape[d], after, &shape[d])) {
      return base::fail("Pad shape overflows");
    }
  }
  Tensor* out = VTRY(c.out(0, DType::Float, shape));
  const auto strides = shape_strides(x.shape());
  std::vector<std::int64_t> idx(rank, 0);
  for (std::int64_t i = 0; i < out->count(); ++i) {
    std::int64_t off = 0;
    bool inside = true;
    for (std::size_t d = 0; d < rank; ++d) {
      std::int64_t s = idx[d] - pads[d];
      const std::int64_t n = x.shape()[d];
      if (s < 0 || s >= n) {
        if (!c.node().attrs.reflect) {
          inside = false;
          break;
        }
        s = s < 0 ? -s : 2 * (n - 1) - s;
      }
      off += s * strides[d];
    }
    out->data<float>()[i] = inside ? x.data<float>()[off] : fill;
    for (std::size_t d = rank; d-- > 0;) {
      if (++idx[d] < shape[d]) break;
      idx[d] = 0;
    }
  }
  return {};
}

}  // namespace

base::Status run_shape_op(KernelContext& c) {
  switch (c.node().op) {
    case Op::Reshape: return shape_reshape(c);
    case Op::Identity: return shape_copy_as(c, c.in(0).shape());
    case Op::Squeeze: return shape_squeeze(c);
    case Op::Unsqueeze: return shape_unsqueeze(c);
    case Op::Shape:
    case Op::Size: return shape_of(c);
    case Op::Concat: return shape_concat(c);
    case Op::Gather: return shape_gather(c);
    case Op::Slice: return shape_slice(c);
    case Op::Transpose: return shape_transpose(c);
    case Op::Pad: return shape_pad(c);
    case Op::ConstantOfShape: return shape_constant_of_shape(c);
    default: return base::fail("not a shape operator");
  }
}

}  // namespace vantlecor::onnx
