// Cryptographically secure random data from the system's generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace vantlecor::base {

// Fills `out`; error "secure random generator failed" if the generator cannot deliver.
Status fill_random(std::span<std::uint8_t> out);
Result<std::vector<std::uint8_t>> random_bytes(std::size_t n);
// `n` random bytes as lowercase hex (2n characters).
Result<std::string> random_hex(std::size_t n);
// `n` random bytes as URL-safe base64 without padding; for tokens in headers and URLs.
Result<std::string> random_token(std::size_t n);

}  // namespace vantlecor::base
