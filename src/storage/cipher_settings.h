// Page-encryption parameters of an encrypted database file. The defaults are the format the
// vault uses (4096-byte pages, HMAC-SHA512); `legacy_v3()` gives the older 1024-byte/SHA-1
// layout so files from older tools can be read and written.
#pragma once

#include <cstdint>
#include <string>

namespace vantlecor::storage {

enum class HashAlgo { Sha1, Sha256, Sha512 };

struct CipherSettings {
  std::uint32_t page_size = 4096;
  HashAlgo hmac = HashAlgo::Sha512;       // page authentication code
  HashAlgo kdf = HashAlgo::Sha512;        // PBKDF2 hash, for passphrases and the HMAC key
  std::uint32_t kdf_iterations = 256000;  // passphrase keys only; raw keys skip it
  std::uint32_t hmac_kdf_iterations = 2;  // derives the HMAC key from the encryption key
  std::uint8_t hmac_salt_mask = 0x3a;

  static CipherSettings current() { return {}; }
  static CipherSettings legacy_v3() {
    CipherSettings s;
    s.page_size = 1024;
    s.hmac = HashAlgo::Sha1;
    s.kdf = HashAlgo::Sha1;
    s.kdf_iterations = 64000;
    return s;
  }

  // Bytes at the end of each page: 16-byte IV plus the HMAC, rounded up to the AES block.
  std::uint32_t reserve_bytes() const;
  std::uint32_t hmac_size() const;
  // Stable identity of these settings (used to name the VFS registered for them).
  std::string id() const;

  bool operator==(const CipherSettings&) const = default;
};

}  // namespace vantlecor::storage
