#include "base/uuid.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/hash.h"
#include "base/random.h"

namespace vantlecor::base {

namespace {

using Bytes = std::array<std::uint8_t, 16>;

// Ids cannot be made without secure randomness; a failing system generator is fatal.
void fill_or_die(std::span<std::uint8_t> out) {
  if (!fill_random(out)) {
    std::fputs("fatal: secure random generator failed\n", stderr);
    std::abort();
  }
}

std::string to_text(const Bytes& b) {
  const std::string hex = hex_encode(b);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

void set_variant(Bytes& b) { b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80); }

}  // namespace

std::string uuid_v4() {
  Bytes b;
  fill_or_die(b);
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  set_variant(b);
  return to_text(b);
}

std::string uuid_v7(const Clock& clock) {
  // The 48-bit millisecond stamp and the 12-bit counter after it together only ever grow:
  // a stamp not past the last one reuses it with the counter raised, and a counter that
  // runs out borrows the next millisecond.
  static std::mutex mutex;
  static std::uint64_t last_ms = 0;
  static std::uint32_t counter = 0;

  Bytes b;
  fill_or_die(b);
  const auto since_epoch = clock.now().time_since_epoch();
  const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  std::uint64_t ms = now_ms < 0 ? 0 : static_cast<std::uint64_t>(now_ms);
  std::uint32_t seq = 0;
  {
    std::lock_guard guard(mutex);
    if (ms > last_ms) {
      counter = ((static_cast<std::uint32_t>(b[6]) << 8) | b[7]) & 0x7ff;  // random start, room to count
    } else {
      ms = last_ms;
      if (++counter > 0xfff) {
        ++ms;
        counter = 0;
      }
    }
    last_ms = ms;
    seq = counter;
  }
  for (int i = 0; i < 6; ++i) b[i] = static_cast<std::uint8_t>(ms >> (8 * (5 - i)));
  b[6] = static_cast<std::uint8_t>(0x70 | (seq >> 8));
  b[7] = static_cast<std::uint8_t>(seq & 0xff);
  set_variant(b);
  return to_text(b);
}

std::string uuid_v7() { return uuid_v7(real_clock()); }

bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace vantlecor::base
