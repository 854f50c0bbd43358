#include "watch/text_key.h"

#include <cstdint>

#include "retrieval/structured.h"

namespace vantlecor::watch {

std::string text_fnv_key(std::string_view text) {
  constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
  constexpr std::uint64_t kPrime = 0x100000001b3ULL;
  std::uint64_t hash = kOffsetBasis;
  for (const char c : retrieval::collapse_whitespace(text)) {
    hash ^= static_cast<unsigned char>(c);
    hash *= kPrime;
  }
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) out[static_cast<std::size_t>(i)] = kHexDigits[hash & 0xF];
  return out;
}

}  // namespace vantlecor::watch
