// The vault's file encryption: its byte layout (nonce ‖ ciphertext ‖ tag), round trips, and
// the exact texts of each way opening a blob can fail.
#include <gtest/gtest.h>

#include "base/hash.h"
#include "crypto/cipher.h"

namespace vantlecor::crypto {
namespace {

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes key_of(std::uint8_t fill) { return Bytes(32, fill); }

TEST(Aead, EncryptsToNoncePlusCiphertextPlusTagAndBack) {
  const Bytes key = key_of(0x42);
  for (std::string_view text : {std::string_view("abc"), std::string_view(""), std::string_view("{\n  \"a\": 1\n}")}) {
    const auto blob = aead_encrypt(text_bytes(text), key);
    ASSERT_TRUE(blob.has_value()) << blob.error().message;
    EXPECT_EQ(blob->size(), text.size() + 28);
    const auto plain = aead_decrypt(*blob, key);
    ASSERT_TRUE(plain.has_value()) << plain.error().message;
    EXPECT_EQ(*plain, text_bytes(text));
  }
  // Every encryption draws a new nonce.
  const auto a = *aead_encrypt(text_bytes("abc"), key);
  const auto b = *aead_encrypt(text_bytes("abc"), key);
  EXPECT_NE(Bytes(a.begin(), a.begin() + 12), Bytes(b.begin(), b.begin() + 12));
}

// A standard AES-256-GCM vector laid out as nonce ‖ ciphertext ‖ tag opens: the layout is the
// plain one any other AES-GCM implementation reads.
TEST(Aead, OpensAStandardVectorInThisLayout) {
  auto blob = Bytes(12, 0);
  const auto body = base::hex_decode("cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
  ASSERT_TRUE(body.has_value());
  blob.insert(blob.end(), body->begin(), body->end());
  const auto plain = aead_decrypt(blob, key_of(0));
  ASSERT_TRUE(plain.has_value()) << plain.error().message;
  EXPECT_EQ(*plain, Bytes(16, 0));
}

TEST(Aead, EveryDamageGivesItsOwnMessage) {
  const Bytes key = key_of(0x42);
  const Bytes blob = *aead_encrypt(text_bytes("{\"transcription\":{}}"), key);

  // Any single flipped byte, in the nonce, the ciphertext or the tag.
  for (std::size_t i = 0; i < blob.size(); ++i) {
    Bytes damaged = blob;
    damaged[i] ^= 0x01;
    const auto plain = aead_decrypt(damaged, key);
    ASSERT_FALSE(plain.has_value()) << "byte " << i;
    EXPECT_EQ(plain.error().message, kDecryptionFailed);
  }

  struct Case {
    std::string label;
    Bytes blob;
    Bytes key;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"11 bytes", Bytes(11, 1), key, std::string(kTooShortForNonce)},
      {"nonce only", Bytes(12, 1), key, std::string(kDecryptionFailed)},
      {"20 bytes", Bytes(20, 1), key, std::string(kDecryptionFailed)},
      {"wrong key", blob, key_of(0x43), std::string(kDecryptionFailed)},
      {"truncated", Bytes(blob.begin(), blob.end() - 1), key, std::string(kDecryptionFailed)},
      {"short key", blob, Bytes(16, 0x42), "invalid key: AES-256-GCM needs a 32-byte key, got 16 bytes"},
  };
  for (const auto& c : cases) {
    const auto plain = aead_decrypt(c.blob, c.key);
    ASSERT_FALSE(plain.has_value()) << c.label;
    EXPECT_EQ(plain.error().message, c.message) << c.label;
  }
  const auto bad_key = aead_encrypt(text_bytes("abc"), Bytes(31, 0));
  ASSERT_FALSE(bad_key.has_value());
  EXPECT_EQ(bad_key.error().message, "invalid key: AES-256-GCM needs a 32-byte key, got 31 bytes");
}

// RFC 5869 test cases 1 and 3 (SHA-256); a 32-byte output is the first block of the longer one.
TEST(Hkdf, MatchesTheStandardVectors) {
  struct Case {
    std::string_view salt_hex, info_hex, okm_hex;
  };
  const Bytes ikm(22, 0x0b);
  for (const Case& c :
       {Case{"000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9",
             "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        Case{"", "", "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"}}) {
    const Bytes salt = *base::hex_decode(c.salt_hex);
    const Bytes info = *base::hex_decode(c.info_hex);
    const auto okm = hkdf_sha256(ikm, salt, info, 42);
    ASSERT_TRUE(okm.has_value()) << okm.error().message;
    EXPECT_EQ(base::hex_encode(*okm), c.okm_hex);
    EXPECT_EQ(base::hex_encode(*hkdf_sha256(ikm, salt, info, 32)), c.okm_hex.substr(0, 64));
  }
}

}  // namespace
}  // namespace vantlecor::crypto
