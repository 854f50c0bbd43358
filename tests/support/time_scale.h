// Bounds of tests that wait on real programs, stretched on slow or loaded machines by the
// factor VANTLECOR_TEST_TIME_SCALE (a number of at least 1; default 1). The program's own
// limits never change with it.
#pragma once

#include <chrono>
#include <cstdlib>

namespace vantlecor::test {

inline double time_scale() {
  const char* value = std::getenv("VANTLECOR_TEST_TIME_SCALE");
  const double scale = value != nullptr ? std::strtod(value, nullptr) : 1.0;
  return scale >= 1.0 ? scale : 1.0;
}

template <class Rep, class Period>
std::chrono::milliseconds scaled(std::chrono::duration<Rep, Period> bound) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(bound).count();
  return std::chrono::milliseconds(static_cast<std::int64_t>(static_cast<double>(ms) * time_scale()));
}

}  // namespace vantlecor::test
