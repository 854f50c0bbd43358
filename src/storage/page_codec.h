// Encrypts and authenticates single database pages: AES-256-CBC over the page body with a
// fresh random IV per write, and an HMAC over ciphertext, IV and page number kept in the
// page's reserved tail. Page 1 carries the file's 16-byte salt in place of the header magic.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "storage/cipher_settings.h"

namespace vantlecor::storage {

inline constexpr std::size_t kSaltSize = 16;

class PageCodec {
 public:
  explicit PageCodec(const CipherSettings& settings);
  ~PageCodec();
  PageCodec(const PageCodec&) = delete;
  PageCodec& operator=(const PageCodec&) = delete;

  // Takes the key text of a key pragma: x'<64 hex digits>' is a raw 256-bit key, anything
  // else a passphrase. False when the text is empty or a malformed raw key.
  bool set_key(std::string_view key_text);
  bool has_key() const;
  // Derives the page keys for this file's salt (no-op when the salt is unchanged).
  bool set_salt(const std::uint8_t* salt);
  bool ready() const;
  const std::uint8_t* salt() const;

  const CipherSettings& settings() const;
  std::uint32_t page_size() const;

  // `in` and `out` are page_size bytes and must not overlap.
  bool encrypt(std::uint32_t pgno, const std::uint8_t* in, std::uint8_t* out);
  // False when the page fails authentication (wrong key or tampered bytes, all-zero pages too).
  bool decrypt(std::uint32_t pgno, const std::uint8_t* in, std::uint8_t* out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantlecor::storage
