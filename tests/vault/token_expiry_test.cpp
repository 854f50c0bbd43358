#include "vault/token_expiry.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace vantlecor::vault {
namespace {

std::string b64(const std::string& s, int variant) {
  std::string out(sodium_base64_encoded_len(s.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()), s.size(), variant);
  out.resize(out.size() - 1);
  return out;
}
std::string token(const std::string& payload_json) {
  return "h." + b64(payload_json, sodium_base64_VARIANT_URLSAFE_NO_PADDING) + ".s";
}

TEST(JwtExpiry, ReadsOnlyAnIntegerExpThatFitsSigned64Bits) {
  struct Case {
    std::string payload;
    std::optional<std::int64_t> exp;
  };
  const Case cases[] = {
      {R"({"exp":1700000000,"sub":"u"})", 1700000000},
      {R"({"exp":-5})", -5},
      {R"({"exp":9223372036854775807})", INT64_MAX},
      {"{\"exp\":1}\n  ", 1},  // whitespace after the value
      {R"({"exp":9223372036854775808})", std::nullopt},
      {R"({"exp":1.0})", std::nullopt},
      {R"({"exp":1e3})", std::nullopt},
      {R"({"exp":"1700000000"})", std::nullopt},
      {R"({"sub":"u"})", std::nullopt},
      {R"([1700000000])", std::nullopt},
      {R"({"exp":1} x)", std::nullopt},
      {R"(not json)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(jwt_expiry(token(c.payload)), c.exp) << c.payload;
}

TEST(JwtExpiry, AcceptsEitherAlphabetAndOptionalPaddingButNotMalformedShapes) {
  // This payload encodes with '+' and '/' (standard) or '-' and '_' (URL-safe).
  const std::string payload = R"({"exp":7,"x":"a??>???"})";
  const std::string url = b64(payload, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  const std::string std_alpha = b64(payload, sodium_base64_VARIANT_ORIGINAL);
  ASSERT_NE(url.find('-'), std::string::npos);
  ASSERT_NE(std_alpha.find('/'), std::string::npos);
  EXPECT_EQ(jwt_expiry("h." + url + ".s"), 7);
  EXPECT_EQ(jwt_expiry("h." + std_alpha + ".s"), 7);
  EXPECT_EQ(jwt_expiry("h." + b64(R"({"exp":7})", sodium_base64_VARIANT_URLSAFE) + ".s"), 7);  // padded
  EXPECT_EQ(jwt_expiry("h." + b64(R"({"exp":7})", sodium_base64_VARIANT_ORIGINAL) + ".s"), 7);

  const std::string seg = b64(R"({"exp":7})", sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  EXPECT_EQ(jwt_expiry("h." + seg), std::nullopt);           // two segments
  EXPECT_EQ(jwt_expiry("h." + seg + ".s.x"), std::nullopt);  // four segments
  EXPECT_EQ(jwt_expiry("h." + seg + "A.s"), std::nullopt);   // length mod 4 == 1 after adding a char
  EXPECT_EQ(jwt_expiry("h.eyJleHAiOjd9Y.s"), std::nullopt);  // stray trailing bits
  EXPECT_EQ(jwt_expiry("h.e*J9.s"), std::nullopt);           // not base64
}

}  // namespace
}  // namespace vantlecor::vault
