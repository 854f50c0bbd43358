// The timing every benchmark reports: the median wall time of a number of runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

// Median wall time of `rounds` runs of `body`, in microseconds.
inline double bench_median_us(int rounds, const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    body();
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}
