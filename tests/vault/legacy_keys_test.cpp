#include "vault/migration/legacy_keys.h"

#include <gtest/gtest.h>

#include "support/memory_credential_store.h"
#include "vault_test_support.h"

namespace vantlecor::vault::migration {
namespace {

using test::kService;

using test::MemoryCredentialStore;

Key32 key_of(std::uint8_t fill) {
  Key32 k{};
  k.fill(fill);
  return k;
}

TEST(LegacyKeys, OnlyAThirtyTwoByteLegacySettingsKeyIsReturned) {
  for (std::size_t n : {0u, 16u, 31u, 33u, 48u}) {
    MemoryCredentialStore store;
    store.put(kService, "config-key", platform::SecretBytes(n, 9));
    EXPECT_FALSE(config_key_get_legacy(store)) << n;
  }
  MemoryCredentialStore store;
  EXPECT_FALSE(config_key_get_legacy(store));  // missing
  store.put(kService, "config-key", platform::SecretBytes(32, 9));
  EXPECT_EQ(config_key_get_legacy(store), key_of(9));
  store.fail(MemoryCredentialStore::Op::Get, "locked");
  EXPECT_FALSE(config_key_get_legacy(store));  // unreadable counts as missing
}

TEST(LegacyKeys, SetStoresRawBytesUnderTheUsersNameAndReplacesEarlierValues) {
  MemoryCredentialStore store;
  ASSERT_TRUE(config_key_set(store, "0123456789abcdef", key_of(1)));
  ASSERT_TRUE(config_key_set(store, "0123456789abcdef", key_of(2)));
  EXPECT_EQ(store.peek(kService, "config-key-0123456789abcdef"), platform::SecretBytes(32, 2));
  EXPECT_EQ(store.size(), 1u);

  store.fail(MemoryCredentialStore::Op::Set, "denied");
  auto r = config_key_set(store, "0123456789abcdef", key_of(3));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "failed to store key in Credential Manager");
  ASSERT_TRUE(r.error().cause);
  EXPECT_NE(r.error().cause->message.find("denied"), std::string::npos);
}

TEST(LegacyKeys, DeletingLegacyEntriesIgnoresMissingEntriesAndFailures) {
  MemoryCredentialStore store;
  store.put(kService, "config-key", platform::SecretBytes(32, 1));
  store.put(kService, "db-key", platform::SecretBytes(32, 2));
  store.put(kService, "config-key-0123456789abcdef", platform::SecretBytes(32, 3));
  config_key_delete_legacy(store);
  db_key_delete_legacy(store);
  config_key_delete_legacy(store);  // already gone
  EXPECT_FALSE(store.peek(kService, "config-key"));
  EXPECT_FALSE(store.peek(kService, "db-key"));
  EXPECT_TRUE(store.peek(kService, "config-key-0123456789abcdef"));
  store.fail(MemoryCredentialStore::Op::Remove, "locked");
  db_key_delete_legacy(store);
}

}  // namespace
}  // namespace vantlecor::vault::migration
