// Authenticated encryption of the files a vault keeps (the settings file among them):
// AES-256-GCM with a fresh random 12-byte nonce, laid out as nonce ‖ ciphertext ‖ 16-byte tag,
// no associated data; and the key derivation used to wrap vault keys.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace vantlecor::crypto {

inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;

using Bytes = std::vector<std::uint8_t>;

// nonce ‖ ciphertext ‖ tag, plaintext.size() + 28 bytes long. The key must be 32 bytes.
base::Result<Bytes> aead_encrypt(std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> key);

// The plaintext of such a blob; fails without revealing any plaintext when the blob was
// damaged or made with another key.
base::Result<Bytes> aead_decrypt(std::span<const std::uint8_t> blob, std::span<const std::uint8_t> key);

// HKDF over SHA-256 (RFC 5869): `length` bytes of output keying material (at most 8160).
base::Result<Bytes> hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                                std::span<const std::uint8_t> info, std::size_t length);

// The exact error texts, for callers that tell them apart.
inline constexpr std::string_view kTooShortForNonce = "ciphertext too short to contain a nonce";
inline constexpr std::string_view kDecryptionFailed =
    "decryption failed — key may have changed (Credential Manager entry deleted?)";

}  // namespace vantlecor::crypto
