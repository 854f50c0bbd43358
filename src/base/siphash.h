// SipHash-1-3 (one compression round, three finalisation rounds) with a 128-bit key: a fast
// keyed 64-bit hash for values compared within one run, never for anything stored or secret.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantlecor::base {

// Feeds bytes in pieces; the hash is that of all pieces joined, however they were split.
class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
  void write(std::string_view bytes);
  // A field of its own: its length (64-bit little-endian) and then its bytes, so that
  // neighbouring fields can never run into each other.
  void write_field(std::string_view bytes);
  void write_u64(std::uint64_t value);
  void write_bool(bool value);
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;  // the bytes not yet compressed, low byte first
  std::uint64_t length_ = 0;
};

}  // namespace vantlecor::base
