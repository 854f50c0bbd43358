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

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    auto d = decode(bytes, i);
    if (!d.ok) return false;
    i += d.len;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    auto d = decode(text, start);
    if (!d.ok || !is_white_space(d.cp)) break;
    start += d.len;
  }
  std::size_t end = start;
  for (std::size_t i = start; i < text.size();) {
    auto d = decode(text, i);
    i += d.len;
    if (!d.ok || !is_white_space(d.cp)) end = i;
  }
  return text.substr(start, end - start);
}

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
