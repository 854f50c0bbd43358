#include "text.h"

#include <cstdint>

namespace vantlecor::bridge {
namespace {

struct Decoded {
  std::uint32_t cp = 0;
  std::size_t len = 1;  // bytes used; for an invalid sequence, its maximal valid prefix (at least 1)
  bool ok = false;
};

Decoded decode(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return {c, 1, true};
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  std::uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) {
    n = 2; cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 3; cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {0, 1, false};
  }
  for (std::size_t k = 1; k <= n; ++k) {
    if (i + k >= s.size()) return {0, k, false};
    unsigned char d = b(i + k);
    unsigned char low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
    if (d < low || d > high) return {0, k, false};
    cp = (cp << 6) | (d & 0x3F);
  }
  return {cp, n + 1, true};
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto d = decode(bytes, i);
    if (d.ok) out.append(bytes.substr(i, d.len));
    else out.append("\xEF\xBF\xBD");
    i += d.len;
  }
  return out;
}

}  // namespace vantlecor::bridge
