#include "storage/page_codec.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/hash.h"

namespace vantlecor::storage {

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kIvSize = 16;
constexpr char kHeaderMagic[kSaltSize + 1] = "SQLite format 3";  // 15 chars + NUL = 16 bytes

const EVP_MD* digest(HashAlgo a) {
  switch (a) {
    case HashAlgo::Sha1: return EVP_sha1();
    case HashAlgo::Sha256: return EVP_sha256();
    case HashAlgo::Sha512: return EVP_sha512();
  }
  return EVP_sha512();
}
const char* digest_name(HashAlgo a) {
  switch (a) {
    case HashAlgo::Sha1: return "SHA1";
    case HashAlgo::Sha256: return "SHA256";
    case HashAlgo::Sha512: return "SHA512";
  }
  return "SHA512";
}

}  // namespace

std::uint32_t CipherSettings::hmac_size() const {
  switch (hmac) {
    case HashAlgo::Sha1: return 20;
    case HashAlgo::Sha256: return 32;
    case HashAlgo::Sha512: return 64;
  }
  return 64;
}

std::uint32_t CipherSettings::reserve_bytes() const {
  const std::uint32_t raw = static_cast<std::uint32_t>(kIvSize) + hmac_size();
  return (raw + 15) / 16 * 16;
}

std::string CipherSettings::id() const {
  return fmt::format("p{}-h{}-k{}-i{}-f{}-m{}", page_size, digest_name(hmac), digest_name(kdf), kdf_iterations,
                     hmac_kdf_iterations, hmac_salt_mask);
}

struct PageCodec::Impl {
  CipherSettings settings;
  std::uint32_t reserve = 0;
  std::uint32_t hmac_len = 0;

  // Key material as given; the page keys are derived once the salt is known.
  std::vector<std::uint8_t> secret;
  bool raw_key = false;
  bool keyed = false;
  bool derived = false;
  std::array<std::uint8_t, kSaltSize> salt{};
  std::array<std::uint8_t, kKeySize> enc_key{};
  std::array<std::uint8_t, kKeySize> hmac_key{};

  EVP_CIPHER_CTX* enc = nullptr;
  EVP_CIPHER_CTX* dec = nullptr;
  EVP_MAC* mac = nullptr;
  EVP_MAC_CTX* mac_ctx = nullptr;

  void wipe() {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
    OPENSSL_cleanse(enc_key.data(), enc_key.size());
    OPENSSL_cleanse(hmac_key.data(), hmac_key.size());
    keyed = derived = false;
  }

  bool derive() {
    derived = false;
    if (raw_key) {
      std::memcpy(enc_key.data(), secret.data(), kKeySize);
    } else if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(secret.data()), static_cast<int>(secret.size()),
                                 salt.data(), kSaltSize, static_cast<int>(settings.kdf_iterations),
                                 digest(settings.kdf), kKeySize, enc_key.data()) != 1) {
      return false;
    }
    std::array<std::uint8_t, kSaltSize> hmac_salt = salt;
    for (auto& b : hmac_salt) b ^= settings.hmac_salt_mask;
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(enc_key.data()), kKeySize, hmac_salt.data(), kSaltSize,
                          static_cast<int>(settings.hmac_kdf_iterations), digest(settings.kdf), kKeySize,
                          hmac_key.data()) != 1) {
      return false;
    }
    if (EVP_EncryptInit_ex2(enc, EVP_aes_256_cbc(), enc_key.data(), nullptr, nullptr) != 1 ||
        EVP_DecryptInit_ex2(dec, EVP_aes_256_cbc(), enc_key.data(), nullptr, nullptr) != 1) {
      return false;
    }
    EVP_CIPHER_CTX_set_padding(enc, 0);
    EVP_CIPHER_CTX_set_padding(dec, 0);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest_name(settings.hmac)), 0),
        OSSL_PARAM_construct_end()};
    if (EVP_MAC_init(mac_ctx, hmac_key.data(), kKeySize, params) != 1) return false;
    derived = true;
    return true;
  }

  // HMAC over `body` (ciphertext followed by IV) and the little-endian page number.
  bool page_mac(std::uint32_t pgno, const std::uint8_t* body, std::size_t len, std::uint8_t* out) {
    const std::uint8_t pg[4] = {static_cast<std::uint8_t>(pgno), static_cast<std::uint8_t>(pgno >> 8),
                                static_cast<std::uint8_t>(pgno >> 16), static_cast<std::uint8_t>(pgno >> 24)};
    std::size_t out_len = 0;
    return EVP_MAC_init(mac_ctx, nullptr, 0, nullptr) == 1 && EVP_MAC_update(mac_ctx, body, len) == 1 &&
           EVP_MAC_update(mac_ctx, pg, sizeof pg) == 1 && EVP_MAC_final(mac_ctx, out, &out_len, 64) == 1 &&
           out_len == hmac_len;
  }
};

PageCodec::PageCodec(const CipherSettings& settings) : impl_(std::make_unique<Impl>()) {
  impl_->settings = settings;
  impl_->reserve = settings.reserve_bytes();
  impl_->hmac_len = settings.hmac_size();
  impl_->enc = EVP_CIPHER_CTX_new();
  impl_->dec = EVP_CIPHER_CTX_new();
  impl_->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  impl_->mac_ctx = impl_->mac ? EVP_MAC_CTX_new(impl_->mac) : nullptr;
}

PageCodec::~PageCodec() {
  impl_->wipe();
  EVP_CIPHER_CTX_free(impl_->enc);
  EVP_CIPHER_CTX_free(impl_->dec);
  EVP_MAC_CTX_free(impl_->mac_ctx);
  EVP_MAC_free(impl_->mac);
}

bool PageCodec::set_key(std::string_view text) {
  impl_->wipe();
  if (text.empty() || impl_->enc == nullptr || impl_->dec == nullptr || impl_->mac_ctx == nullptr) return false;
  const bool blob = text.size() >= 3 && (text[0] == 'x' || text[0] == 'X') && text[1] == '\'' && text.back() == '\'';
  if (blob) {
    const std::string_view hex = text.substr(2, text.size() - 3);
    if (hex.size() != 2 * kKeySize) return false;
    impl_->secret.resize(kKeySize);
    for (std::size_t i = 0; i < kKeySize; ++i) {
      const int hi = base::hex_digit_value(hex[2 * i]);
      const int lo = base::hex_digit_value(hex[2 * i + 1]);
      if (hi < 0 || lo < 0) {
        impl_->wipe();
        return false;
      }
      impl_->secret[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    impl_->raw_key = true;
  } else {
    impl_->secret.assign(text.begin(), text.end());
    impl_->raw_key = false;
  }
  impl_->keyed = true;
  return true;
}

bool PageCodec::has_key() const { return impl_->keyed; }
bool PageCodec::ready() const { return impl_->derived; }
const std::uint8_t* PageCodec::salt() const { return impl_->salt.data(); }
const CipherSettings& PageCodec::settings() const { return impl_->settings; }
std::uint32_t PageCodec::page_size() const { return impl_->settings.page_size; }

bool PageCodec::set_salt(const std::uint8_t* salt) {
  if (!impl_->keyed) return false;
  if (impl_->derived && std::memcmp(salt, impl_->salt.data(), kSaltSize) == 0) return true;
  std::memcpy(impl_->salt.data(), salt, kSaltSize);
  return impl_->derive();
}

bool PageCodec::encrypt(std::uint32_t pgno, const std::uint8_t* in, std::uint8_t* out) {
  if (!impl_->derived) return false;
  const std::uint32_t psz = impl_->settings.page_size;
  const std::uint32_t off = pgno == 1 ? kSaltSize : 0;
  const int body = static_cast<int>(psz - off - impl_->reserve);
  std::uint8_t* tail = out + psz - impl_->reserve;
  if (RAND_bytes(tail, static_cast<int>(impl_->reserve)) != 1) return false;
  int n1 = 0;
  if (EVP_EncryptInit_ex2(impl_->enc, nullptr, nullptr, tail, nullptr) != 1 ||
      EVP_EncryptUpdate(impl_->enc, out + off, &n1, in + off, body) != 1 || n1 != body) {
    return false;
  }
  if (!impl_->page_mac(pgno, out + off, static_cast<std::size_t>(body) + kIvSize, tail + kIvSize)) return false;
  if (pgno == 1) std::memcpy(out, impl_->salt.data(), kSaltSize);
  return true;
}

bool PageCodec::decrypt(std::uint32_t pgno, const std::uint8_t* in, std::uint8_t* out) {
  if (!impl_->derived) return false;
  const std::uint32_t psz = impl_->settings.page_size;
  // A page of zeros is never written (its tail would hold an IV and a MAC): it fails
  // authentication like any other damage, below.
  const std::uint32_t off = pgno == 1 ? kSaltSize : 0;
  const int body = static_cast<int>(psz - off - impl_->reserve);
  const std::uint8_t* tail = in + psz - impl_->reserve;
  std::uint8_t mac[64];
  if (!impl_->page_mac(pgno, in + off, static_cast<std::size_t>(body) + kIvSize, mac) ||
      CRYPTO_memcmp(mac, tail + kIvSize, impl_->hmac_len) != 0) {
    return false;
  }
  int n1 = 0;
  if (EVP_DecryptInit_ex2(impl_->dec, nullptr, nullptr, tail, nullptr) != 1 ||
      EVP_DecryptUpdate(impl_->dec, out + off, &n1, in + off, body) != 1 || n1 != body) {
    return false;
  }
  // The reserved tail reads as zeros, as on a fresh page: log checksums cover whole pages.
  std::memset(out + psz - impl_->reserve, 0, impl_->reserve);
  if (pgno == 1) std::memcpy(out, kHeaderMagic, kSaltSize);
  return true;
}

}  // namespace vantlecor::storage
