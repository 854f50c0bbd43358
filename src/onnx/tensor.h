// Tensors of the engine: an element type, a shape and an aligned buffer that keeps its room
// when a tensor is reset to a smaller or equal size, so buffers are reused from run to run.
// Every allocation of a buffer is counted (engine_bytes_allocated), which is how the benchmark
// shows that a repeated run allocates nothing weight-sized. A Tensor is a plain value: one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace vantlecor::onnx {

// The element types the engine runs (the values are those of the file format).
enum class DType : std::uint8_t { Float = 1, Int64 = 7, Bool = 9 };

std::size_t element_size(DType type);
const char* dtype_name(DType type);

using Shape = std::vector<std::int64_t>;

// The largest tensor any kernel may make.
inline constexpr std::uint64_t kMaxTensorBytes = std::uint64_t{1} << 30;

// The element count of `shape`, or an error when a dimension is negative or the count (or its
// byte size for `type`) overflows or passes kMaxTensorBytes.
base::Result<std::int64_t> checked_count(const Shape& shape, DType type);

// Bytes allocated by every tensor buffer of the process so far.
std::uint64_t engine_bytes_allocated();

class Buffer {
 public:
  Buffer() = default;
  Buffer(Buffer&& other) noexcept : data_(std::move(other.data_)), capacity_(std::exchange(other.capacity_, 0)) {}
  Buffer& operator=(Buffer&& other) noexcept {
    data_ = std::move(other.data_);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }
  // Ensures room for `bytes`; grows (and counts) only when the room is smaller.
  void reserve(std::size_t bytes);
  std::size_t capacity() const { return capacity_; }
  std::byte* data() const { return data_.get(); }

 private:
  struct Free {
    void operator()(std::byte* p) const;
  };
  std::unique_ptr<std::byte, Free> data_;
  std::size_t capacity_ = 0;
};

class Tensor {
 public:
  Tensor() = default;
  Tensor(Tensor&&) noexcept = default;
  Tensor& operator=(Tensor&&) noexcept = default;
  // Copies the values (buffers are not shared).
  Tensor(const Tensor& other);
  Tensor& operator=(const Tensor& other);

  static Tensor floats(Shape shape, std::span<const float> values);
  static Tensor int64s(Shape shape, std::span<const std::int64_t> values);
  static Tensor bools(Shape shape, std::span<const std::uint8_t> values);

  // Makes this tensor `type` of `shape`, reusing its buffer when it has room. The values are
  // left as they were in the buffer (kernels write them all).
  base::Status reset(DType type, Shape shape);

  DType type() const { return type_; }
  const Shape& shape() const { return shape_; }
  std::int64_t rank() const { return static_cast<std::int64_t>(shape_.size()); }
  std::int64_t count() const { return count_; }
  std::size_t bytes() const { return static_cast<std::size_t>(count_) * element_size(type_); }

  template <class T>
  T* data() {
    return reinterpret_cast<T*>(buffer_.data());
  }
  template <class T>
  const T* data() const {
    return reinterpret_cast<const T*>(buffer_.data());
  }
  std::span<const float> float_values() const { return {data<float>(), static_cast<std::size_t>(count_)}; }
  std::span<const std::int64_t> int64_values() const {
    return {data<std::int64_t>(), static_cast<std::size_t>(count_)};
  }
  std::span<const std::uint8_t> bool_values() const { return {data<std::uint8_t>(), static_cast<std::size_t>(count_)}; }

  // Hands the buffer over (leaving this tensor empty) or takes one in.
  Buffer take_buffer();
  void give_buffer(Buffer buffer) { buffer_ = std::move(buffer); }
  std::size_t capacity() const { return buffer_.capacity(); }

 private:
  DType type_ = DType::Float;
  Shape shape_;
  std::int64_t count_ = 0;
  Buffer buffer_;
};

// "[2, 3, 4]".
std::string shape_text(const Shape& shape);

}  // namespace vantlecor::onnx
