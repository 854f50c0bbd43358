#include <gtest/gtest.h>

#include <string>

#include "base/siphash.h"

namespace vantlecor::base {
namespace {

TEST(SipHash13, ReferenceValuesWhateverThePieces) {
  // The reference key 00 01 … 0f; messages 00 01 … (n-1).
  std::string message;
  for (int i = 0; i < 15; ++i) message.push_back(static_cast<char>(i));
  const struct {
    std::size_t length;
    std::uint64_t hash;
  } cases[] = {{0, 0xabac0158050fc4dcULL}, {15, 0xd320d86d2a519956ULL}};
  for (const auto& c : cases) {
    SipHasher13 whole(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL);
    whole.write(std::string_view(message).substr(0, c.length));
    EXPECT_EQ(whole.finish(), c.hash) << c.length;
    SipHasher13 pieces(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL);
    for (std::size_t i = 0; i < c.length; i += 3) pieces.write(std::string_view(message).substr(i, 3));
    EXPECT_EQ(pieces.finish(), c.hash) << c.length;
  }
  SipHasher13 zero_keys;
  zero_keys.write("hello world");
  EXPECT_EQ(zero_keys.finish(), 0xb1b1f2e707e4ac8aULL);
}

TEST(SipHash13, FieldsNeverRunIntoEachOther) {
  SipHasher13 a, b;
  a.write_field("ab");
  a.write_field("c");
  b.write_field("a");
  b.write_field("bc");
  EXPECT_NE(a.finish(), b.finish());
}

}  // namespace
}  // namespace vantlecor::base
