#include "base/random.h"

#include <openssl/rand.h>
#include <sodium.h>

#include <climits>

#include "base/error_kinds.h"
#include "base/hash.h"

namespace vantlecor::base {

Status fill_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const int chunk = static_cast<int>(std::min<std::size_t>(out.size() - done, INT_MAX));
    if (RAND_bytes(out.data() + done, chunk) != 1) return fail("secure random generator failed", kRandomFailed);
    done += static_cast<std::size_t>(chunk);
  }
  return {};
}

Result<std::vector<std::uint8_t>> random_bytes(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  VTRY(fill_random(out));
  return out;
}

Result<std::string> random_hex(std::size_t n) {
  auto bytes = VTRY(random_bytes(n));
  return hex_encode(bytes);
}

Result<std::string> random_token(std::size_t n) {
  auto bytes = VTRY(random_bytes(n));
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string out(sodium_base64_ENCODED_LEN(n, variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
  out.resize(std::char_traits<char>::length(out.c_str()));  // drop the terminating NUL
  return out;
}

}  // namespace vantlecor::base
