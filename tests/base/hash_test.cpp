#include "base/hash.h"

#include <gtest/gtest.h>

namespace vantlecor::base {
namespace {

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string input;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256_hex(c.input), c.hex) << c.input;
  }
}

TEST(Sha256, PiecesHashLikeTheWhole) {
  const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  Sha256 hasher;
  hasher.update(std::string_view(text).substr(0, 5));
  hasher.update(std::string_view(text).substr(5));
  EXPECT_EQ(hasher.finish(), sha256(text));
  // After finish the hasher starts over.
  EXPECT_EQ(hex_encode(hasher.finish()), sha256_hex(""));
}

TEST(Hex, RoundTripAcceptsBothCases) {
  const std::vector<std::uint8_t> bytes{0x00, 0x7f, 0x80, 0xab, 0xff};
  EXPECT_EQ(hex_encode(bytes), "007f80abff");
  EXPECT_EQ(hex_decode("007F80ABff").value(), bytes);
  EXPECT_EQ(hex_decode("").value(), std::vector<std::uint8_t>{});
}

TEST(Hex, DecodeErrors) {
  struct Case {
    const char* input;
    const char* error;
  };
  for (const Case& c :
       {Case{"abc", "odd number of hex digits"}, Case{"0g", "invalid hex digit at position 1"},
        Case{"zz00", "invalid hex digit at position 0"}, Case{"00 1", "invalid hex digit at position 2"},
        Case{"00x", "invalid hex digit at position 2"}}) {
    auto r = hex_decode(c.input);
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().message, c.error) << c.input;
  }
}

TEST(SameSecret, EqualOnlyForTheSameBytes) {
  using namespace std::string_literals;
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"token-abc", "token-abc", true},  {"", "", true},
      {"token-abc", "token-abd", false}, {"token-abc", "token-ab", false},  // last byte; a prefix
      {"a\0b"s, "a\0c"s, false},         {"a\0b"s, "a\0b"s, true},          // bytes past a NUL count
  };
  for (const auto& c : cases) EXPECT_EQ(same_secret(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace vantlecor::base
