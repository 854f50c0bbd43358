// Per-vault keys in the credential store: names, sizes, what is created when, and what a
// failing store leads to (never a new key).
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/memory_credential_store.h"
#include "vault/secrets.h"
#include "vault_test_support.h"

namespace vantlecor::vault {
namespace {

using test::kUser;

namespace fs = std::filesystem;
using Store = test::MemoryCredentialStore;
using Op = Store::Op;

constexpr std::string_view kOtherUser = "fedcba9876543210";

fs::path absent_db() { return fs::temp_directory_path() / "vantlecor-no-such-vault" / "memory.db"; }

platform::SecretBytes bytes_of(const Key32& key) { return platform::SecretBytes(key.begin(), key.end()); }

// Both keys share one life: created once with 32 random bytes, then read back unchanged.
TEST(VaultKeys, AreCreatedOnceUnderTheirNamesAndReadBackAfterwards) {
  Store store;
  test::LogCapture logs;
  const auto config_key = config_key_get_or_create(store, kUser);
  const auto db_key = db_key_get_or_create(store, kUser, absent_db());
  const std::string new_db_key_line = "generated and stored new db encryption key in system keyring";
  ASSERT_TRUE(config_key.has_value()) << config_key.error().chain();
  ASSERT_TRUE(db_key.has_value()) << db_key.error().chain();

  EXPECT_EQ(store.peek("VantlecorDesktop", "config-key-0123456789abcdef"), bytes_of(*config_key));
  EXPECT_EQ(store.peek("VantlecorDesktop", "db-key-0123456789abcdef"), bytes_of(*db_key));
  EXPECT_EQ(store.size(), 2u);
  EXPECT_NE(*config_key, *db_key);
  EXPECT_NE(*config_key, Key32{});

  EXPECT_EQ(*config_key_get_or_create(store, kUser), *config_key);
  EXPECT_EQ(*db_key_get_or_create(store, kUser, absent_db()), *db_key);
  EXPECT_EQ(store.calls(Op::Set), 2);
  // A new database key is logged once, by user, never by value.
  ASSERT_EQ(logs.count(new_db_key_line), 1);
  const auto line = *logs.find(new_db_key_line);
  EXPECT_EQ(line.level, log::Level::Info);
  EXPECT_EQ(line.target, "vantlecor_desktop_lib::storage");
  EXPECT_EQ(line.fields, (std::map<std::string, std::string>{{"user_id_hash", std::string(kUser)}}));

  // Another user gets keys of its own.
  EXPECT_NE(*config_key_get_or_create(store, kOtherUser), *config_key);
  EXPECT_NE(*db_key_get_or_create(store, kOtherUser, absent_db()), *db_key);
  EXPECT_EQ(store.size(), 4u);
}

struct KeyFailureCase {
  std::string label;
  std::function<void(Store&)> arrange;
  std::string config_error;  // chain of the settings key's error
  std::string db_error;      // chain of the database key's error
};

// Whatever goes wrong, no stored key is replaced, and only a missing entry leads to a write.
TEST(VaultKeys, FailuresGiveTheirOwnTextsAndNeverReplaceAKey) {
  const std::vector<KeyFailureCase> cases = {
      {"wrong length",
       [](Store& s) {
         s.put("VantlecorDesktop", "config-key-0123456789abcdef", platform::SecretBytes(16, 7));
         s.put("VantlecorDesktop", "db-key-0123456789abcdef", platform::SecretBytes(31, 7));
       },
       "credential has wrong length: expected 32, got 16", "db-key credential has wrong length: expected 32, got 31"},
      {"read fails", [](Store& s) { s.fail(Op::Get, "Secret Service: the bus went away"); },
       "failed to read Credential Manager: Secret Service: the bus went away",
       "system keyring unavailable: Secret Service: the bus went away. On Linux, ensure gnome-keyring or similar is "
       "running."},
      {"write fails", [](Store& s) { s.fail(Op::Set, "collection is locked"); },
       "failed to store key in Credential Manager: collection is locked",
       "failed to store db-key in system keyring. On Linux, ensure gnome-keyring or similar is running.: collection "
       "is locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Store store;
    c.arrange(store);
    const auto before_config = store.peek("VantlecorDesktop", "config-key-0123456789abcdef");
    const auto before_db = store.peek("VantlecorDesktop", "db-key-0123456789abcdef");

    const auto config_key = config_key_get_or_create(store, kUser);
    ASSERT_FALSE(config_key.has_value());
    EXPECT_EQ(config_key.error().chain(), c.config_error);
    const auto db_key = db_key_get_or_create(store, kUser, absent_db());
    ASSERT_FALSE(db_key.has_value());
    EXPECT_EQ(db_key.error().chain(), c.db_error);

    EXPECT_EQ(store.peek("VantlecorDesktop", "config-key-0123456789abcdef"), before_config);
    EXPECT_EQ(store.peek("VantlecorDesktop", "db-key-0123456789abcdef"), before_db);
    if (c.label == "read fails") {
      EXPECT_EQ(store.calls(Op::Set), 0);
    }
  }
}

// A vault database that exists was written with the lost key: a new key would lock it out.
TEST(VaultKeys, NoDatabaseKeyIsMadeForAnExistingDatabase) {
  std::random_device rd;
  const auto dir = fs::temp_directory_path() / fmt::format("vantlecor-vault-{:08x}", rd());
  fs::create_directories(dir);
  const auto db = dir / "memory.db";
  std::ofstream(db) << "not empty";

  Store store;
  const auto key = db_key_get_or_create(store, kUser, db);
  ASSERT_FALSE(key.has_value());
  EXPECT_NE(key.error().message.find("db-key credential is missing but the vault database"), std::string::npos);
  EXPECT_NE(key.error().message.find(db.string()), std::string::npos);
  EXPECT_NE(key.error().message.find("recovery key"), std::string::npos);
  EXPECT_EQ(store.size(), 0u);
  fs::remove_all(dir);
}

TEST(DatabaseKeySet, ReplacesTheUsersKey) {
  Store store;
  Key32 first{}, second{};
  first.fill(1);
  second.fill(2);
  ASSERT_TRUE(db_key_set(store, kUser, first).has_value());
  ASSERT_TRUE(db_key_set(store, kUser, second).has_value());
  EXPECT_EQ(*db_key_get_or_create(store, kUser, absent_db()), second);
  EXPECT_EQ(store.peek("VantlecorDesktop", "db-key-0123456789abcdef"), bytes_of(second));
  // An id that is not a vault user id names no entry: nothing is stored under "db-key-".
  for (const std::string_view bad :
       {"", "0123456789ABCDEF", "0123456789abcde", "0123456789abcdef0", "../0123456789ab"}) {
    SCOPED_TRACE(bad);
    const auto refused = db_key_set(store, bad, first);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "failed to create keyring entry for db-key");
    EXPECT_FALSE(db_key_entry_name(bad).has_value());
    EXPECT_FALSE(db_key_get_or_create(store, bad, absent_db()).has_value());
  }
  EXPECT_EQ(store.size(), 1u);

  store.fail(Op::Set, "denied");
  const auto failed = db_key_set(store, kUser, first);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().chain(), "failed to store db-key in Credential Manager: denied");
}

TEST(LegacyDatabaseKey, IsAdoptedOnlyWhenExactly32Bytes) {
  struct Case {
    std::optional<std::size_t> stored;  // size of the legacy secret, none for no entry
    bool read_fails;
    bool adopted;
  };
  const Case cases[] = {
      {32, false, true}, {31, false, false}, {33, false, false}, {std::nullopt, false, false}, {32, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or(0));
    Store store;
    if (c.stored) store.put("VantlecorDesktop", "db-key", platform::SecretBytes(*c.stored, 9));
    if (c.read_fails) store.fail(Op::Get, "unreachable");
    const auto key = legacy_db_key_get(store);
    EXPECT_EQ(key.has_value(), c.adopted);
    if (c.adopted) {
      EXPECT_EQ(bytes_of(*key), platform::SecretBytes(32, 9));
    }
    // Reading leaves the legacy entry alone.
    EXPECT_EQ(store.size(), c.stored ? 1u : 0u);
    EXPECT_EQ(store.calls(Op::Set) + store.calls(Op::Remove), 0);
  }
}

TEST(CredentialEntry, OpensOnlyNamesTheStoreCanAddress) {
  Store store;
  EXPECT_TRUE(credential_set_secret(store, "mcp-token-client").has_value());
  EXPECT_FALSE(credential_set_secret(store, "").has_value());
  EXPECT_FALSE(credential_set_secret(store, std::string(513, 'a')).has_value());
  EXPECT_FALSE(credential_set_secret(store, std::string("a\0b", 3)).has_value());
  EXPECT_EQ(store.calls(Op::Get) + store.calls(Op::Set), 0);  // opening touches nothing

  auto entry = credential_set_secret(store, "cloud_email");
  ASSERT_TRUE(entry->set_text("someone@example.com").has_value());
  EXPECT_EQ(entry->get_text()->value(), "someone@example.com");
  EXPECT_TRUE(*entry->remove());
  EXPECT_FALSE(entry->get_text()->has_value());
}

}  // namespace
}  // namespace vantlecor::vault
