#include "onnx/tensor.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vantlecor::onnx {

namespace {
std::atomic<std::uint64_t> tensor_allocated_bytes{0};
constexpr std::size_t kTensorAlignment = 64;
}  // namespace

std::size_t element_size(DType type) {
  switch (type) {
    case DType::Float: return 4;
    case DType::Int64: return 8;
    case DType::Bool: return 1;
  }
  return 1;
}

const char* dtype_name(DType type) {
  switch (type) {
    case DType::Float: return "float32";
    case DType::Int64: return "int64";
    case DType::Bool: return "bool";
  }
  return "?";
}

std::string shape_text(const Shape& shape) { return fmt::format("[{}]", fmt::join(shape, ", ")); }

base::Result<std::int64_t> checked_count(const Shape& shape, DType type) {
  std::uint64_t count = 1;
  for (std::int64_t d : shape) {
    if (d < 0) return base::fail(fmt::format("negative dimension in shape {}", shape_text(shape)));
    if (__builtin_mul_overflow(count, static_cast<std::uint64_t>(d), &count)) {
      return base::fail(fmt::format("shape {} overflows", shape_text(shape)));
    }
  }
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(count, element_size(type), &bytes) || bytes > kMaxTensorBytes) {
    return base::fail(fmt::format("tensor of shape {} is above 1 GiB", shape_text(shape)));
  }
  return static_cast<std::int64_t>(count);
}

std::uint64_t engine_bytes_allocated() { return tensor_allocated_bytes.load(std::memory_order_relaxed); }

void Buffer::Free::operator()(std::byte* p) const { std::free(p); }

void Buffer::reserve(std::size_t bytes) {
  if (bytes <= capacity_) return;
  const std::size_t rounded = (bytes + kTensorAlignment - 1) / kTensorAlignment * kTensorAlignment;
  auto* p = static_cast<std::byte*>(std::aligned_alloc(kTensorAlignment, rounded));
  if (p == nullptr) throw std::bad_alloc();
  data_.reset(p);
  capacity_ = rounded;
  tensor_allocated_bytes.fetch_add(rounded, std::memory_order_relaxed);
}

Tensor::Tensor(const Tensor& other) : type_(other.type_), shape_(other.shape_), count_(other.count_) {
  buffer_.reserve(other.bytes());
  if (other.bytes() > 0) std::memcpy(buffer_.data(), other.buffer_.data(), other.bytes());
}

Tensor& Tensor::operator=(const Tensor& other) {
  if (this != &other) *this = Tensor(other);
  return *this;
}

base::Status Tensor::reset(DType type, Shape shape) {
  const std::int64_t count = VTRY(checked_count(shape, type));
  type_ = type;
  shape_ = std::move(shape);
  count_ = count;
  buffer_.reserve(bytes());
  return {};
}

Buffer Tensor::take_buffer() {
  count_ = 0;
  shape_.clear();
  return std::move(buffer_);
}

namespace {
template <class T>
Tensor tensor_from_values(DType type, Shape shape, std::span<const T> values) {
  Tensor t;
  if (!t.reset(type, std::move(shape)) || static_cast<std::size_t>(t.count()) != values.size()) {
    (void)t.reset(type, {0});  // a caller's mismatch gives an empty tensor, refused by run()
    return t;
  }
  if (!values.empty()) std::memcpy(t.template data<T>(), values.data(), values.size_bytes());
  return t;
}
}  // namespace

Tensor Tensor::floats(Shape shape, std::span<const float> values) {
  return tensor_from_values(DType::Float, std::move(shape), values);
}
Tensor Tensor::int64s(Shape shape, std::span<const std::int64_t> values) {
  return tensor_from_values(DType::Int64, std::move(shape), values);
}
Tensor Tensor::bools(Shape shape, std::span<const std::uint8_t> values) {
  return tensor_from_values(DType::Bool, std::move(shape), values);
}

}  // namespace vantlecor::onnx
