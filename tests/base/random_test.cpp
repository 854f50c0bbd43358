#include "base/random.h"

#include <gtest/gtest.h>

namespace vantlecor::base {
namespace {

TEST(Random, SizesAndAlphabets) {
  EXPECT_EQ(random_bytes(0).value().size(), 0u);
  EXPECT_EQ(random_bytes(33).value().size(), 33u);
  const std::string hex = random_hex(16).value();
  EXPECT_EQ(hex.size(), 32u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  for (std::size_t n : {1u, 2u, 3u, 32u}) {
    const std::string token = random_token(n).value();
    EXPECT_EQ(token.size(), (n * 4 + 2) / 3) << n;  // unpadded base64 length
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
  }
  EXPECT_NE(random_hex(16).value(), random_hex(16).value());
}

}  // namespace
}  // namespace vantlecor::base
