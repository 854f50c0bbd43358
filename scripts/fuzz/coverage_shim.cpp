// Edge coverage for libFuzzer from GCC-compiled code. The engine needs a compiler with
// std::expected (GCC here), and GCC's -fsanitize-coverage=trace-pc calls one hook per basic
// block, which this libFuzzer no longer takes; the fuzz script renames that hook to
// fuzz_trace_pc in the engine's objects, and this file turns each call into a bump of an
// 8-bit counter picked by the caller's address, registered as libFuzzer's inline counters.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* begin, std::uint8_t* end);
extern "C" void __sanitizer_cov_pcs_init(const std::uintptr_t* begin, const std::uintptr_t* end);

namespace {

constexpr std::size_t kCounters = std::size_t{1} << 18;
alignas(64) std::uint8_t counters[kCounters];
std::uintptr_t pcs[2 * kCounters];  // (pc, flags) per counter: the slot's number stands for its pc

struct Register {
  Register() {
    for (std::size_t i = 0; i < kCounters; ++i) pcs[2 * i] = i + 1;
    __sanitizer_cov_8bit_counters_init(counters, counters + kCounters);
    __sanitizer_cov_pcs_init(pcs, pcs + 2 * kCounters);
  }
};
Register registered __attribute__((init_priority(101)));

}  // namespace

extern "C" __attribute__((no_sanitize_address)) void fuzz_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  ++counters[(pc ^ (pc >> 18)) & (kCounters - 1)];
}

// GCC also reports float comparisons, which libFuzzer has no use for.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
