// SHA-256, hexadecimal text and the comparison of secrets.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantlecor::base {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);
Sha256Digest sha256(std::span<const std::uint8_t> bytes);
// Lowercase hex of the SHA-256 digest (64 characters).
std::string sha256_hex(std::string_view bytes);

// Hashes data given in pieces (large files, streams).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  void update(std::string_view bytes);
  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything given so far; the hasher starts over afterwards.
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The value of one hexadecimal digit (either case), or -1 for any other character.
int hex_digit_value(char c);
// Lowercase hexadecimal, two digits per byte.
std::string hex_encode(std::span<const std::uint8_t> bytes);
std::string hex_encode(std::string_view bytes);
// Accepts upper- and lowercase digits. Errors: "odd number of hex digits",
// "invalid hex digit at position N" (N counts from 0).
Result<std::vector<std::uint8_t>> hex_decode(std::string_view text);

// True when the two are the same bytes. Secrets (tokens, states) are compared with this: the
// time taken depends on their lengths only, never on where they first differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace vantlecor::base
