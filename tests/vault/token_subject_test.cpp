// The vault user id of a session token.
#include "vault/token_subject.h"

#include <sodium.h>

#include <gtest/gtest.h>

#include "base/hash.h"

namespace vantlecor {
namespace {

std::string b64url(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string token(std::string_view payload_json) { return "eyJhbGciOiJIUzI1NiJ9." + b64url(payload_json) + ".sig"; }

std::string id_of(std::string_view subject) { return base::sha256_hex(subject).substr(0, 16); }

TEST(TokenSubject, VaultIdIsTheFirstEightBytesOfTheSubjectsSha256) {
  // SHA-256("abc") begins ba7816bf 8f01cfea.
  EXPECT_EQ(vault::vault_user_id_for_subject("abc"), "ba7816bf8f01cfea");
  EXPECT_EQ(vault::jwt_subject_claim(token(R"({"sub":"abc"})")), "ba7816bf8f01cfea");
}

TEST(TokenSubject, ClaimsAreTakenInOrderFromTheFirstUsableOne) {
  const std::string nameid_uri = "http://schemas.xmlsoap.org/ws/2005/05/identity/claims/nameidentifier";
  struct Case {
    std::string payload;
    std::optional<std::string> subject;
  };
  const std::vector<Case> cases = {
      {R"({"sub":"user-7","nameid":"other"})", "user-7"},
      {R"({"sub":"","nameid":"u-1"})", "u-1"},
      {R"({"sub":42})", "42"},
      {R"({"sub":null,")" + nameid_uri + R"(":"ws-id","nameid":"n"})", "ws-id"},
      {R"({"sub":true,"nameid":12345})", "12345"},
      {R"({"sub":["a"],"nameid":{"x":1}})", std::nullopt},
      {R"({"exp":1})", std::nullopt},
      {R"(["sub","x"])", std::nullopt},
      {R"("sub")", std::nullopt},
      {R"({"sub":"x")", std::nullopt},
      {"{\"sub\":\"\xc3\xa9l\xc3\xa8ve\"}", "\xc3\xa9l\xc3\xa8ve"},
  };
  for (const auto& c : cases) {
    const auto id = vault::jwt_subject_claim(token(c.payload));
    if (c.subject) {
      EXPECT_EQ(id, id_of(*c.subject)) << c.payload;
    } else {
      EXPECT_EQ(id, std::nullopt) << c.payload;
    }
  }
  // A number and the same digits as a string name the same vault.
  EXPECT_EQ(vault::jwt_subject_claim(token(R"({"sub":42})")), vault::jwt_subject_claim(token(R"({"sub":"42"})")));
}

TEST(TokenSubject, MalformedTokensNameNoUser) {
  const std::string good = b64url(R"({"sub":"abc"})");
  for (const std::string& t : {std::string("a.") + good, "a." + good + ".c.d", good, std::string(""),
                               "a." + good + "!.c",                // not base64
                               "a." + good + "AAA.c",              // length 1 modulo 4
                               "a.eyJz=" + good.substr(4) + ".c",  // padding inside
                               "a." + b64url("not json") + ".c"}) {
    EXPECT_EQ(vault::jwt_subject_claim(t), std::nullopt) << t;
  }
  // Payload characters of the URL-safe alphabet decode ("-" and "_").
  const std::string payload = R"({"sub":"~~~???"})";  // encodes with "-" and "_" in base64url
  EXPECT_NE(b64url(payload).find_first_of("-_"), std::string::npos);
  EXPECT_EQ(vault::jwt_subject_claim(token(payload)), id_of("~~~???"));
}

TEST(TokenSubject, SameSubjectSameSixteenCharacterId) {
  const auto a = vault::jwt_subject_claim(token(R"({"sub":"person@example.org","iat":1})"));
  const auto b = vault::jwt_subject_claim(token(R"({"iat":2,"sub":"person@example.org"})"));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->size(), 16u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace vantlecor
