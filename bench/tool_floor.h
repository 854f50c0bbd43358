// What the tool benchmarks share: a figure against its floor timed in turns, so that both see
// the same load, and the line that reports the ratio against its aim.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "median_time.h"

// Ends the benchmark when `r` holds an error.
template <class R>
void must(const R& r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", what, r.error().chain().c_str());
    std::exit(1);
  }
}

// Medians of `a` and `b` over `rounds` runs taken in turn, in microseconds.
inline std::pair<double, double> interleaved_medians_us(int rounds, const std::function<void()>& a,
                                                        const std::function<void()>& b) {
  std::vector<double> ta, tb;
  for (int i = 0; i < rounds; ++i) {
    ta.push_back(bench_median_us(1, a));
    tb.push_back(bench_median_us(1, b));
  }
  std::ranges::sort(ta);
  std::ranges::sort(tb);
  return {ta[ta.size() / 2], tb[tb.size() / 2]};
}

inline void report(const char* name, double tool_us, double floor_us, double aim) {
  const double ratio = tool_us / floor_us;
  std::printf("%-28s tool %9.1f us   floor %9.1f us   %.2fx (aim <= %.1fx)%s\n", name, tool_us, floor_us, ratio, aim,
              ratio <= aim ? "" : "  OVER");
}
