#include "vault/recovery/keyvault.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <limits>
#include <set>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/clock.h"
#include "base/fs.h"
#include "base/hash.h"
#include "base/json.h"
#include "base/random.h"
#include "base/time.h"
#include "crypto/cipher.h"
#include "platform/credential_store.h"
#include "vault/paths.h"

namespace vantlecor::vault::recovery {
namespace {

namespace fs = std::filesystem;
using OrderedJson = nlohmann::ordered_json;
using crypto::Bytes;
using vault::Key32;

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// Names the file format and its version; every derivation uses it.
constexpr std::string_view kWrapInfo = "vantlecor-keyvault-v1";
static_assert(kWrapInfo.size() == 21);
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kIdSize = 4;

// Wipes a secret buffer when it goes out of scope.
template <class Buffer>
struct Wipe {
  Buffer& buffer;
  ~Wipe() { OPENSSL_cleanse(buffer.data(), buffer.size()); }
};

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

base::Result<crypto::Bytes> wrapping_key(std::span<const std::uint8_t> material, std::span<const std::uint8_t> salt) {
  return crypto::hkdf_sha256(material, salt, bytes_of(kWrapInfo), 32);
}

// The value of one symbol, or -1 for a character outside the alphabet.
int symbol_value(char32_t c) {
  if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
  if (c == 'I' || c == 'L') return 1;
  if (c == 'O') return 0;
  if (c == 'U' || c > 0x7f) return -1;
  const auto at = kAlphabet.find(static_cast<char>(c));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Length of the UTF-8 sequence a lead byte starts (1 for a stray byte).
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xf0 && lead < 0xf8) return 4;
  if (lead >= 0xe0) return lead < 0xf0 ? 3 : 1;
  if (lead >= 0xc0) return 2;
  return 1;
}

// ---- reading the file ----

struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parses JSON text, refusing an object that names one key twice.
nlohmann::json parse_unique_keys(std::string_view text) {
  std::vector<std::set<std::string>> seen;
  auto check = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::object_start) seen.emplace_back();
    if (event == E::object_end && !seen.empty()) seen.pop_back();
    if (event == E::key && !seen.empty() && !seen.back().insert(parsed.get<std::string>()).second)
      throw ParseError(fmt::format("duplicate field `{}`", parsed.get<std::string>()));
    return true;
  };
  return nlohmann::json::parse(text.begin(), text.end(), check);
}

const char* type_name(const nlohmann::json& v) { return v.type_name(); }

std::string read_string(const nlohmann::json& v, std::string_view name) {
  if (!v.is_string()) throw ParseError(fmt::format("invalid type for `{}`: {}, expected a string", name, type_name(v)));
  return v.get<std::string>();
}

std::optional<std::string> read_optional_string(const nlohmann::json& v, std::string_view name) {
  if (v.is_null()) return std::nullopt;
  return read_string(v, name);
}

std::uint32_t read_u32(const nlohmann::json& v, std::string_view name) {
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    throw ParseError(fmt::format("invalid type for `{}`: expected an unsigned 32-bit integer", name));
  return v.get<std::uint32_t>();
}

KeyVaultFile from_array(const nlohmann::json& a) {
  if (a.size() != 6) throw ParseError(fmt::format("invalid length {}, expected an array of 6 values", a.size()));
  return KeyVaultFile{read_u32(a[0], "schema_version"),         read_string(a[1], "salt"),
                      read_optional_string(a[2], "wrapped_db"), read_string(a[3], "wrapped_cfg"),
                      read_string(a[4], "recovery_key_id"),     read_string(a[5], "created_at")};
}

KeyVaultFile from_object(const nlohmann::json& o) {
  auto required = [&](std::string_view name) -> const nlohmann::json& {
    auto it = o.find(std::string(name));
    if (it == o.end()) throw ParseError(fmt::format("missing field `{}`", name));
    return *it;
  };
  KeyVaultFile f;
  f.schema_version = read_u32(required("schema_version"), "schema_version");
  f.salt = read_string(required("salt"), "salt");
  if (auto it = o.find("wrapped_db"); it != o.end()) f.wrapped_db = read_optional_string(*it, "wrapped_db");
  f.wrapped_cfg = read_string(required("wrapped_cfg"), "wrapped_cfg");
  f.recovery_key_id = read_string(required("recovery_key_id"), "recovery_key_id");
  f.created_at = read_string(required("created_at"), "created_at");
  return f;
}

// ---- unwrapping ----

base::Result<Key32> unwrap_one(const crypto::Bytes& wrapping, const std::string& encoded, std::string_view bad_encoding,
                               std::string_view wrong_length) {
  const auto blob = base::base64_decode(encoded);
  if (!blob) return base::fail(std::string(bad_encoding));
  auto plain = crypto::aead_decrypt(*blob, wrapping);
  if (!plain) return base::fail(base::Error::wrap("recovery key did not match this backup", plain.error()));
  Wipe wipe{*plain};
  if (plain->size() != Key32{}.size()) return base::fail(std::string(wrong_length));
  Key32 key{};
  std::copy(plain->begin(), plain->end(), key.begin());
  return key;
}

// ---- creating ----

base::Result<Key32> db_key_get(platform::CredentialStore& store, std::string_view user_id) {
  auto entry = vault::db_key_entry(store, user_id);
  if (!entry) return base::fail(entry.error());
  auto secret = VTRY(entry->get_secret());
  if (!secret) return base::fail("vault DB key not found");
  Wipe wipe{*secret};
  if (secret->size() != Key32{}.size())
    return base::fail(fmt::format("db-key credential has wrong length: expected 32, got {}", secret->size()));
  Key32 key{};
  std::copy(secret->begin(), secret->end(), key.begin());
  return key;
}

base::Result<std::string> wrap_key(const Key32& key, const crypto::Bytes& wrapping) {
  return base::base64_encode(VTRY(crypto::aead_encrypt(key, wrapping)));
}

}  // namespace

std::string keyvault_to_text(const KeyVaultFile& file) {
  OrderedJson j;
  j["schema_version"] = file.schema_version;
  j["salt"] = file.salt;
  j["wrapped_db"] = file.wrapped_db ? OrderedJson(*file.wrapped_db) : OrderedJson(nullptr);
  j["wrapped_cfg"] = file.wrapped_cfg;
  j["recovery_key_id"] = file.recovery_key_id;
  j["created_at"] = file.created_at;
  return base::pretty(j);
}

base::Result<KeyVaultFile> keyvault_from_text(std::string_view text) {
  try {
    const nlohmann::json value = parse_unique_keys(text);
    if (value.is_array()) return from_array(value);
    if (value.is_object()) return from_object(value);
    return base::fail(fmt::format("invalid type: {}, expected a key vault record", type_name(value)));
  } catch (const std::exception& e) {
    return base::fail(e.what());
  }
}

std::string recovery_key_format(const RecoveryKey& key) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  int symbols = 0;
  for (std::uint8_t byte : key) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      if (symbols > 0 && symbols % 4 == 0) out += '-';
      out += kAlphabet[(buffer >> bits) & 0x1f];
      ++symbols;
    }
  }
  return out;
}

base::Result<RecoveryKey> recovery_key_decode(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  Wipe wipe{bytes};
  bytes.reserve(kRecoveryKeySize + 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = std::min(utf8_length(static_cast<unsigned char>(text[i])), text.size() - i);
    const char c = text[i];
    if (len == 1 && (c == ' ' || c == '\t' || c == '-')) {
      ++i;
      continue;
    }
    const int value = len == 1 ? symbol_value(static_cast<unsigned char>(c)) : -1;
    if (value < 0) {
      return base::fail(base::Error::wrap("recovery key is not valid",
                                          base::Error(fmt::format("invalid character '{}'", text.substr(i, len)))));
    }
    buffer = ((buffer << 5) | static_cast<std::uint32_t>(value)) & 0x1fff;  // at most 12 bits pend
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(buffer >> bits));
    }
    i += len;
  }
  buffer = 0;
  if (bytes.size() != kRecoveryKeySize) return base::fail("recovery key has the wrong length");
  RecoveryKey key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

base::Result<std::optional<KeyVaultFile>> keyvault_read(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || status.type() == fs::file_type::not_found) return std::optional<KeyVaultFile>{};
  auto text = base::read_file(path);
  if (!text) return base::fail(base::Error::wrap("failed to read keyvault.json", text.error()));
  auto file = keyvault_from_text(*text);
  if (!file) return base::fail(base::Error::wrap("failed to parse keyvault.json", file.error()));
  return std::optional<KeyVaultFile>(std::move(*file));
}

base::Result<UnwrappedKeys> keyvault_unwrap(const KeyVaultFile& file, const RecoveryKey& key) {
  const auto salt = base::base64_decode(file.salt);
  if (!salt) return base::fail("bad salt encoding");
  auto wrapping = VTRY(wrapping_key(key, *salt));
  Wipe wipe{wrapping};
  UnwrappedKeys keys{};
  if (file.wrapped_db) keys.db = VTRY(unwrap_one(wrapping, *file.wrapped_db, "bad wrapped_db", "DEK_db wrong length"));
  keys.cfg = VTRY(unwrap_one(wrapping, file.wrapped_cfg, "bad wrapped_cfg", "DEK_cfg wrong length"));
  return keys;
}

base::Result<std::string> keyvault_create(platform::CredentialStore& store, std::string_view user_id,
                                          const base::Clock& clock) {
  Key32 db_key = VTRY(db_key_get(store, user_id));
  Wipe wipe_db{db_key};
  Key32 cfg_key = VTRY(vault::config_key_get_or_create(store, user_id));
  Wipe wipe_cfg{cfg_key};

  RecoveryKey material{};
  Wipe wipe_material{material};
  VTRY(base::fill_random(material));
  std::array<std::uint8_t, kSaltSize> salt{};
  VTRY(base::fill_random(salt));
  auto wrapping = VTRY(wrapping_key(material, salt));
  Wipe wipe_wrapping{wrapping};
  std::array<std::uint8_t, kIdSize> id{};
  VTRY(base::fill_random(id));

  KeyVaultFile file;
  file.wrapped_db = VTRY(wrap_key(db_key, wrapping));
  file.wrapped_cfg = VTRY(wrap_key(cfg_key, wrapping));
  file.salt = base::base64_encode(salt);
  file.recovery_key_id = base::hex_encode(id);
  file.created_at = base::format_rfc3339(clock.now(), base::Fraction::None);

  const vault::VaultPaths paths = VTRY(vault::vault_paths(user_id));
  if (auto made = vault::vault_ensure_dir(paths.keyvault.parent_path()); !made)
    return base::fail(base::Error::wrap("failed to create vault dir", made.error()));
  if (auto written = base::write_file_atomic(paths.keyvault, keyvault_to_text(file)); !written)
    return base::fail(base::Error::wrap("failed to write keyvault.json", written.error()));
  return recovery_key_format(material);
}

}  // namespace vantlecor::vault::recovery
