#include "crypto/cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <memory>

#include <fmt/format.h>

#include "base/random.h"

namespace vantlecor::crypto {
namespace {

constexpr std::size_t kKeySize = 32;
// GCM encrypts at most 2^32 - 2 blocks of 16 bytes under one nonce.
constexpr std::uint64_t kMaxPlaintext = (std::uint64_t{1} << 36) - 32;
// EVP lengths are ints; larger inputs go through in pieces.
constexpr std::size_t kChunk = std::size_t{1} << 30;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

base::Status check_key(std::span<const std::uint8_t> key) {
  if (key.size() != kKeySize)
    return base::fail(fmt::format("invalid key: AES-256-GCM needs a 32-byte key, got {} bytes", key.size()));
  return {};
}

// Runs EVP_{En,De}cryptUpdate over `in` in int-sized pieces.
template <class Update>
bool update_all(EVP_CIPHER_CTX* ctx, Update update, std::span<const std::uint8_t> in, std::uint8_t* out) {
  while (!in.empty()) {
    const std::size_t n = std::min(in.size(), kChunk);
    int produced = 0;
    if (update(ctx, out, &produced, in.data(), static_cast<int>(n)) != 1) return false;
    out += produced;
    in = in.subspan(n);
  }
  return true;
}

}  // namespace

base::Result<Bytes> aead_encrypt(std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> key) {
  VTRY(check_key(key));
  if (plaintext.size() > kMaxPlaintext)
    return base::fail("encryption failed: the plaintext is longer than AES-GCM allows under one nonce");

  Bytes out(kNonceSize + plaintext.size() + kTagSize);
  VTRY(base::fill_random(std::span(out.data(), kNonceSize)));

  Ctx ctx(EVP_CIPHER_CTX_new());
  int final_len = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), out.data()) != 1 ||
      !update_all(ctx.get(), EVP_EncryptUpdate, plaintext, out.data() + kNonceSize) ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceSize + plaintext.size(), &final_len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          out.data() + kNonceSize + plaintext.size()) != 1) {
    OPENSSL_cleanse(out.data(), out.size());
    return base::fail("encryption failed: the cipher reported an error");
  }
  return out;
}

base::Result<Bytes> aead_decrypt(std::span<const std::uint8_t> blob, std::span<const std::uint8_t> key) {
  if (blob.size() < kNonceSize) return base::fail(std::string(kTooShortForNonce));
  VTRY(check_key(key));
  if (blob.size() < kNonceSize + kTagSize) return base::fail(std::string(kDecryptionFailed));

  const auto nonce = blob.first(kNonceSize);
  const auto ciphertext = blob.subspan(kNonceSize, blob.size() - kNonceSize - kTagSize);
  const auto tag = blob.last(kTagSize);
  Bytes plain(ciphertext.size());

  Ctx ctx(EVP_CIPHER_CTX_new());
  int final_len = 0;
  // The final step compares the tag in constant time.
  const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
                  EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
                  update_all(ctx.get(), EVP_DecryptUpdate, ciphertext, plain.data()) &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                                      const_cast<std::uint8_t*>(tag.data())) == 1 &&
                  EVP_DecryptFinal_ex(ctx.get(), plain.data() + plain.size(), &final_len) == 1;
  if (!ok) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return base::fail(std::string(kDecryptionFailed));
  }
  return plain;
}

base::Result<Bytes> hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                                std::span<const std::uint8_t> info, std::size_t length) {
  struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
  };
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
  Bytes out(length);
  std::size_t out_len = length;
  // An empty salt is given as none: RFC 5869 then uses a block of zeros, which is the same.
  const bool ok =
      ctx && EVP_PKEY_derive_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) == 1 &&
      (salt.empty() || EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), salt.data(), static_cast<int>(salt.size())) == 1) &&
      EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), ikm.data(), static_cast<int>(ikm.size())) == 1 &&
      EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), info.data(), static_cast<int>(info.size())) == 1 &&
      EVP_PKEY_derive(ctx.get(), out.data(), &out_len) == 1 && out_len == length;
  if (!ok) {
    OPENSSL_cleanse(out.data(), out.size());
    return base::fail("key derivation failed");
  }
  return out;
}

}  // namespace vantlecor::crypto
