// Latency figures of the search benchmarks: the milliseconds of each run, read as percentiles
// and printed one line per figure.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace vantlecor::bench {

using LatencyClock = std::chrono::steady_clock;

inline double ms_since(LatencyClock::time_point t0) {
  return std::chrono::duration<double, std::milli>(LatencyClock::now() - t0).count();
}

struct Latency {
  std::vector<double> ms;
  double pct(double p) {
    std::ranges::sort(ms);
    return ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * static_cast<double>(ms.size())))];
  }
};

// "name  runs  p50  p95  note", the name in a column `width` wide.
inline void report(const char* name, Latency& l, const std::string& note = "", int width = 34) {
  std::printf("%-*s %6zu %9.2f %9.2f  %s\n", width, name, l.ms.size(), l.pct(0.50), l.pct(0.95), note.c_str());
}

}  // namespace vantlecor::bench
