// The recovery key's text form and the key vault file: encoding vectors, lenient decoding, the
// file's exact text and reading rules, and unwrapping the vault keys with the right and the
// wrong recovery key.
#include "vault/recovery/keyvault.h"

#include <cstdlib>
#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/clock.h"
#include "base/fs.h"
#include "base/hash.h"
#include "base/text.h"
#include "crypto/cipher.h"
#include "support/memory_credential_store.h"
#include "support/temp_dir.h"
#include "vault/paths.h"

namespace vantlecor::vault::recovery {
namespace {

namespace fs = std::filesystem;

RecoveryKey key_from_hex(std::string_view hex) {
  const auto bytes = *base::hex_decode(hex);
  RecoveryKey key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

TEST(RecoveryKeyText, FormatsTheVectors) {
  struct Case {
    std::string_view hex, text;
  };
  for (const Case& c : {
           Case{"0000000000000000000000000000000000000000", "0000-0000-0000-0000-0000-0000-0000-0000"},
           Case{"ffffffffffffffffffffffffffffffffffffffff", "ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ"},
           Case{"000102030405060708090a0b0c0d0e0f10111213", "000G-40R4-0M30-E209-185G-R38E-1W81-24GK"},
           Case{"8f3a5c0e7d91b2a4c6e8f0123456789abcdef011", "HWX5-R3KX-J6SA-9HQ8-Y093-8NKR-KAYD-XW0H"},
       }) {
    EXPECT_EQ(recovery_key_format(key_from_hex(c.hex)), c.text);
    const auto back = recovery_key_decode(c.text);
    ASSERT_TRUE(back.has_value()) << c.text;
    EXPECT_EQ(base::hex_encode(*back), c.hex);
  }
}

TEST(RecoveryKeyText, DecodesLenientlyAndRejectsWithExactTexts) {
  constexpr std::string_view kHex = "8f3a5c0e7d91b2a4c6e8f0123456789abcdef011";
  struct Case {
    std::string_view text;
    std::string_view error;  // empty: decodes to kHex
    std::string_view cause = {};
  };
  for (const Case& c : {
           Case{"hwx5-r3kx-j6sa-9hq8-y093-8nkr-kayd-xw0h", ""},
           Case{"HWX5 R3KX J6SA 9HQ8 Y093 8NKR KAYD XW0H", ""},
           Case{"HWX5R3KX\tJ6SA9HQ8--Y0938NKRKAYDXW0H", ""},
           Case{"HWX5-R3KX-J6SA-9HQ8-Y093-8NKR-KAYD-XWOH", ""},  // O for 0
           Case{"HWX5-R3KX-J6SA-9HQ8-YO93-8NKR-KAYD-XW0H", ""},
           Case{"HWX5-R3KX-J6SA-9HQ8-Y093-8NKR-KAYD-XW0H0", ""},  // 33 symbols: the last one's bits are dropped
           Case{"HWX5-R3KX-J6SA-9HQ8-Y093-8NKR-KAYD-XW0H00", "recovery key has the wrong length"},
           Case{"HWX5-R3KX-J6SA-9HQ8-Y093-8NKR-KAYD-XW0", "recovery key has the wrong length"},
           Case{"", "recovery key has the wrong length"},
           Case{"HWX5-R3KX-J6SA-9HQ8-Y093-8NKR-KAYD-XU0H", "recovery key is not valid", "invalid character 'U'"},
           Case{"HWX5-R3KX-J6SA-9HQ8\nY093-8NKR-KAYD-XW0H", "recovery key is not valid", "invalid character '\n'"},
           Case{"HWX5-R3KX-J6SA-9HQ8-Y093-8NKR-KAYD-XW0é", "recovery key is not valid", "invalid character 'é'"},
           Case{"HWX5_R3KX", "recovery key is not valid", "invalid character '_'"},
       }) {
    const auto key = recovery_key_decode(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(key.has_value()) << c.text << ": " << key.error().chain();
      EXPECT_EQ(base::hex_encode(*key), kHex) << c.text;
      continue;
    }
    ASSERT_FALSE(key.has_value()) << c.text;
    EXPECT_EQ(key.error().message, c.error) << c.text;
    if (!c.cause.empty()) {
      ASSERT_NE(key.error().cause, nullptr);
      EXPECT_EQ(key.error().cause->message, c.cause);
    }
  }
  // I and L read as 1.
  const auto ones = *recovery_key_decode("1111-1111-1111-1111-1111-1111-1111-1111");
  EXPECT_EQ(*recovery_key_decode("IIII-LLLL-iiii-llll-1111-1111-1111-1111"), ones);
}

KeyVaultFile sample_file() {
  return KeyVaultFile{1, "AAAAAAAAAAAAAAAAAAAAAA==", "d2RiZGI=", "Y2ZnY2Zn", "0a1b2c3d", "2026-12-16T23:10:05Z"};
}

TEST(KeyVaultText, IsWrittenExactly) {
  EXPECT_EQ(keyvault_to_text(sample_file()),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"salt\": \"AAAAAAAAAAAAAAAAAAAAAA==\",\n"
            "  \"wrapped_db\": \"d2RiZGI=\",\n"
            "  \"wrapped_cfg\": \"Y2ZnY2Zn\",\n"
            "  \"recovery_key_id\": \"0a1b2c3d\",\n"
            "  \"created_at\": \"2026-12-16T23:10:05Z\"\n"
            "}");
  KeyVaultFile no_db = sample_file();
  no_db.wrapped_db.reset();
  EXPECT_NE(keyvault_to_text(no_db).find("\"wrapped_db\": null,\n"), std::string::npos);
}

TEST(KeyVaultText, ReadsLenientlyAndRefusesMalformedRecords) {
  const std::string full = keyvault_to_text(sample_file());
  struct Case {
    std::string text;
    std::string error;  // empty: reads as sample_file(), with `no_db` telling whether wrapped_db is gone
    bool no_db = false;
  };
  const std::string tail =
      R"("wrapped_cfg":"Y2ZnY2Zn","recovery_key_id":"0a1b2c3d","created_at":"2026-12-16T23:10:05Z")";
  for (
      const Case& c : {
          Case{full, ""},
          Case{"  \n" + full + "\n\t", ""},
          Case{
              R"({"extra":[1,2],"created_at":"2026-12-16T23:10:05Z","recovery_key_id":"0a1b2c3d",)"
              R"("wrapped_cfg":"Y2ZnY2Zn","wrapped_db":"d2RiZGI=","salt":"AAAAAAAAAAAAAAAAAAAAAA==","schema_version":7})",
              ""},
          Case{R"({"schema_version":1,"salt":"AAAAAAAAAAAAAAAAAAAAAA==",)" + tail + "}", "", true},
          Case{R"({"schema_version":1,"salt":"AAAAAAAAAAAAAAAAAAAAAA==","wrapped_db":null,)" + tail + "}", "", true},
          Case{R"([1,"AAAAAAAAAAAAAAAAAAAAAA==","d2RiZGI=","Y2ZnY2Zn","0a1b2c3d","2026-12-16T23:10:05Z"])", ""},
          Case{R"([1,"AAAAAAAAAAAAAAAAAAAAAA==",null,"Y2ZnY2Zn","0a1b2c3d","2026-12-16T23:10:05Z"])", "", true},
          Case{R"([1,"AAAAAAAAAAAAAAAAAAAAAA==",null,"Y2ZnY2Zn","0a1b2c3d"])",
               "invalid length 5, expected an array of 6 values"},
          Case{R"({"schema_version":1,"salt":"AAAAAAAAAAAAAAAAAAAAAA==","salt":"AAAAAAAAAAAAAAAAAAAAAA==",)" + tail +
                   "}",
               "duplicate field `salt`"},
          Case{R"({"schema_version":1,"salt":"AAAAAAAAAAAAAAAAAAAAAA==","recovery_key_id":"x","created_at":"y"})",
               "missing field `wrapped_cfg`"},
          Case{R"({"schema_version":-1,"salt":"AAAAAAAAAAAAAAAAAAAAAA==",)" + tail + "}",
               "invalid type for `schema_version`: expected an unsigned 32-bit integer"},
          Case{R"({"schema_version":1,"salt":5,)" + tail + "}", "invalid type for `salt`: number, expected a string"},
          Case{R"("text")", "invalid type: string, expected a key vault record"},
      }) {
    const auto file = keyvault_from_text(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(file.has_value()) << c.text;
      EXPECT_EQ(file.error().message, c.error) << c.text;
      continue;
    }
    ASSERT_TRUE(file.has_value()) << c.text << ": " << file.error().message;
    KeyVaultFile want = sample_file();
    if (c.no_db) want.wrapped_db.reset();
    KeyVaultFile got = *file;
    got.schema_version = 1;  // read but never acted on
    EXPECT_EQ(keyvault_to_text(got), keyvault_to_text(want)) << c.text;
  }
  // Text after the value is refused by the parser.
  EXPECT_FALSE(keyvault_from_text(full + "x").has_value());
  EXPECT_FALSE(keyvault_from_text(full + full).has_value());
}

// A vault user with both keys in a memory store, its folder under a temporary data root.
class KeyVaultFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old != nullptr) saved_env_ = old;
    ::setenv("XDG_DATA_HOME", tmp_.path().c_str(), 1);
    store_.put(vault::kCredentialService, *vault::db_key_entry_name(kUser), platform::SecretBytes(32, 0xd1));
    store_.put(vault::kCredentialService, vault::config_key_entry_name(kUser), platform::SecretBytes(32, 0xc2));
  }
  void TearDown() override {
    if (saved_env_)
      ::setenv("XDG_DATA_HOME", saved_env_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }
  fs::path file_path() const { return vault::vault_paths(kUser)->keyvault; }
  KeyVaultFile read_back() const { return **keyvault_read(file_path()); }

  static constexpr std::string_view kUser = "0123456789abcdef";
  test::TempDir tmp_;
  std::optional<std::string> saved_env_;
  test::MemoryCredentialStore store_;
  base::ManualClock clock_;
};

TEST_F(KeyVaultFiles, CreateWritesTheLayoutAndTheKeyUnwrapsBothKeys) {
  clock_.set(base::SystemTime{std::chrono::seconds(1'797'462'605)});
  const auto text = keyvault_create(store_, kUser, clock_);
  ASSERT_TRUE(text.has_value()) << text.error().chain();
  EXPECT_TRUE(std::regex_match(*text, std::regex("([0-9A-HJKMNP-TV-Z]{4}-){7}[0-9A-HJKMNP-TV-Z]{4}")));

  const std::string written = *base::read_file(file_path());
  const std::regex layout(
      "\\{\n"
      "  \"schema_version\": 1,\n"
      "  \"salt\": \"[A-Za-z0-9+/]{22}==\",\n"
      "  \"wrapped_db\": \"[A-Za-z0-9+/]{80}\",\n"
      "  \"wrapped_cfg\": \"[A-Za-z0-9+/]{80}\",\n"
      "  \"recovery_key_id\": \"[0-9a-f]{8}\",\n"
      "  \"created_at\": \"2026-12-16T23:10:05Z\"\n"
      "\\}");
  EXPECT_TRUE(std::regex_match(written, layout)) << written;

  // The key as shown, in lower case, or with spaces for hyphens opens both keys.
  const std::string lower = base::ascii_lower(*text);
  std::string spaced = *text;
  for (char& c : spaced) c = c == '-' ? ' ' : c;
  for (const std::string& typed : {*text, lower, spaced}) {
    const auto keys = keyvault_unwrap(read_back(), *recovery_key_decode(typed));
    ASSERT_TRUE(keys.has_value()) << keys.error().chain();
    ASSERT_TRUE(keys->db.has_value());
    EXPECT_EQ(base::hex_encode(*keys->db), "d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1");
    EXPECT_EQ(base::hex_encode(keys->cfg), "c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2");
  }
}

TEST_F(KeyVaultFiles, CreateFailsWithoutADatabaseKeyAndLeavesTheFile) {
  ASSERT_TRUE(vault::vault_ensure_dir(file_path().parent_path()));
  ASSERT_TRUE(base::write_file_atomic(file_path(), "previous"));
  ASSERT_TRUE(store_.remove(vault::kCredentialService, *vault::db_key_entry_name(kUser)));
  const auto text = keyvault_create(store_, kUser, clock_);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message, "vault DB key not found");
  EXPECT_EQ(*base::read_file(file_path()), "previous");
}

TEST_F(KeyVaultFiles, UnwrapNamesEachWayTheFileOrKeyIsWrong) {
  const std::string text = *keyvault_create(store_, kUser, clock_);
  const RecoveryKey key = *recovery_key_decode(text);
  const KeyVaultFile good = read_back();

  // One symbol changed.
  std::string other = text;
  other[0] = other[0] == '0' ? '1' : '0';
  const auto wrong = keyvault_unwrap(good, *recovery_key_decode(other));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().message, "recovery key did not match this backup");

  const crypto::Bytes wrapping_for_lengths = [&] {
    return *crypto::hkdf_sha256(key, *base::base64_decode(good.salt),
                                std::span(reinterpret_cast<const std::uint8_t*>("vantlecor-keyvault-v1"), 21), 32);
  }();
  const crypto::Bytes short_key(31, 7);
  const std::string wrapped_short = base::base64_encode(*crypto::aead_encrypt(short_key, wrapping_for_lengths));

  struct Case {
    std::function<void(KeyVaultFile&)> damage;
    std::string_view error;
  };
  for (const Case& c : {
           Case{[](KeyVaultFile& f) { f.salt = "AAAA="; }, "bad salt encoding"},
           Case{[](KeyVaultFile& f) { f.salt = "AAAAAAAAAAAAAAAAAAAAAB=="; }, "bad salt encoding"},  // stray low bits
           Case{[](KeyVaultFile& f) { f.salt = "AAAAAAAAAAAAAAAAAAAAAQ=="; }, "recovery key did not match this backup"},
           Case{[](KeyVaultFile& f) { f.wrapped_db = "***"; }, "bad wrapped_db"},
           Case{[](KeyVaultFile& f) { f.wrapped_cfg = "Y2ZnY2Zn="; }, "bad wrapped_cfg"},
           Case{[](KeyVaultFile& f) { f.wrapped_cfg[10] = f.wrapped_cfg[10] == 'A' ? 'B' : 'A'; },
                "recovery key did not match this backup"},
           Case{[&](KeyVaultFile& f) { f.wrapped_db = wrapped_short; }, "DEK_db wrong length"},
           Case{[&](KeyVaultFile& f) { f.wrapped_cfg = wrapped_short; }, "DEK_cfg wrong length"},
       }) {
    KeyVaultFile damaged = good;
    c.damage(damaged);
    const auto keys = keyvault_unwrap(damaged, key);
    ASSERT_FALSE(keys.has_value()) << c.error;
    EXPECT_EQ(keys.error().message, c.error);
  }

  KeyVaultFile settings_only = good;
  settings_only.wrapped_db.reset();
  const auto keys = keyvault_unwrap(settings_only, key);
  ASSERT_TRUE(keys.has_value());
  EXPECT_FALSE(keys->db.has_value());
}

TEST_F(KeyVaultFiles, ReadTellsAbsentUnreadableAndUnparsableApart) {
  EXPECT_FALSE(keyvault_read(file_path())->has_value());
  ASSERT_TRUE(vault::vault_ensure_dir(file_path().parent_path()));
  ASSERT_TRUE(base::write_file_atomic(file_path(), "not json"));
  const auto bad = keyvault_read(file_path());
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "failed to parse keyvault.json");
  ASSERT_NE(bad.error().cause, nullptr);

  fs::remove(file_path());
  fs::create_directory(file_path());  // something that cannot be read as a file
  const auto unreadable = keyvault_read(file_path());
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().message, "failed to read keyvault.json");
}

}  // namespace
}  // namespace vantlecor::vault::recovery
