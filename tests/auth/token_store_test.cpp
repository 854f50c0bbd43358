#include "auth_fixture.h"

namespace vantlecor::auth {
namespace {

TEST_F(AuthTest, ReadersReturnOnlyTokensWithAFutureExpiry) {
  struct Case {
    const char* name;
    std::string token;
    bool stored_returns;
  };
  const Case cases[] = {
      {"one second left", test::test_jwt("u", now() + 1), true},
      {"expires this second", test::test_jwt("u", now()), false},
      {"fractional exp", test::make_test_jwt_raw(R"({"sub":"u","exp":1900000000.5})"), false},
      {"two parts", "abc.def", false},
      {"no exp", test::make_test_jwt({{"sub", "u"}}), false},
  };
  for (const auto& c : cases) {
    put(kEmailEntry, "a@b.c");
    put(auth_jwt_key("a@b.c"), c.token);
    auth->tokens().clear_jwt_cache();
    EXPECT_EQ(auth->tokens().stored_jwt().has_value(), c.stored_returns) << c.name;
    // With a 30-second margin none of these is good enough.
    EXPECT_EQ(auth->tokens().read_jwt(now(), 30, "why"), std::nullopt) << c.name;
  }
}

TEST_F(AuthTest, WithoutAnEmailNoSessionIsFoundAndRefreshTokensGoUnderTheEmptyName) {
  put(auth_jwt_key(""), test::test_jwt("u", now() + 3600));
  EXPECT_EQ(auth->tokens().stored_jwt(), std::nullopt);
  EXPECT_EQ(auth->tokens().read_jwt(now(), 5, "why"), std::nullopt);
  // A browser session with no e-mail anywhere goes under the empty name, which it then names
  // as the account, so it is found.
  const auto token = test::test_jwt("u", now() + 3600);
  auto stored = auth->tokens().store_browser_session(std::nullopt, token, "rt");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->email, "");
  EXPECT_EQ(peek("cloud_refresh:"), "rt");
  EXPECT_EQ(auth->tokens().stored_jwt(), token);
}

TEST_F(AuthTest, CachedReaderServesFromMemoryUntilClearedOrNearExpiry) {
  const auto token = sign_in_as("a@b.c", now() + 100);
  EXPECT_EQ(auth->tokens().read_jwt(now(), 5, "first read"), token);
  EXPECT_EQ(logs.count("first read"), 1);

  // Deleted behind its back: the copy keeps answering, without reading the store or logging.
  ASSERT_TRUE(store->remove(vault::kCredentialService, auth_jwt_key("a@b.c")).has_value());
  const int gets = store->calls(test::MemoryCredentialStore::Op::Get);
  EXPECT_EQ(auth->tokens().read_jwt(now(), 5, "second read"), token);
  EXPECT_EQ(store->calls(test::MemoryCredentialStore::Op::Get), gets);
  EXPECT_EQ(logs.count("second read"), 0);

  // Within the margin of its expiry the store is asked again.
  EXPECT_EQ(auth->tokens().read_jwt(now(), 100, "third read"), std::nullopt);
  EXPECT_EQ(logs.count("third read"), 1);

  // After clearing, the same unchanged token is read from the store again (and logged).
  put(auth_jwt_key("a@b.c"), token);
  auth->tokens().clear_jwt_cache();
  EXPECT_EQ(auth->tokens().read_jwt(now(), 5, "fourth read"), token);
  EXPECT_EQ(logs.count("fourth read"), 1);
}

TEST_F(AuthTest, CacheIsLeftAloneInsideTheMarginAndEmptiedOnceExpired) {
  const auto old_token = sign_in_as("a@b.c", now() + 100);
  ASSERT_EQ(auth->tokens().read_jwt(now(), 5, "r"), old_token);
  // A new token that expires within the margin does not replace the cached one ...
  put(auth_jwt_key("a@b.c"), test::test_jwt("u", now() + 105));
  EXPECT_EQ(auth->tokens().read_jwt(now() + 80, 30, "r"), std::nullopt);
  EXPECT_EQ(auth->tokens().read_jwt(now(), 5, "r"), old_token);
  // ... an expired one empties the copy.
  put(auth_jwt_key("a@b.c"), test::test_jwt("u", now() - 1));
  EXPECT_EQ(auth->tokens().read_jwt(now() + 200, 5, "r"), std::nullopt);
  EXPECT_EQ(auth->tokens().read_jwt(now(), 5, "r"), std::nullopt);
}

TEST_F(AuthTest, StoreFailuresCarryTheStoresText) {
  store->fail(test::MemoryCredentialStore::Op::Set, "locked");
  auto written = auth->tokens().keyring_set_password("cloud_email", "a@b.c");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "Failed to store credential: locked");
  EXPECT_FALSE(auth->tokens().keyring_set_password("", "x"));  // an entry that cannot be addressed
  EXPECT_TRUE(auth->tokens().keyring_set_password("", "x").error().message.starts_with("Credential store error: "));

  store->fail(test::MemoryCredentialStore::Op::Get, "locked");
  EXPECT_EQ(auth->tokens().keyring_get_password("cloud_email"), std::nullopt);
}

TEST_F(AuthTest, GetJwtNeedsMoreThanFiveSecondsLeft) {
  for (auto [left, answered] : {std::pair{3, false}, {5, false}, {6, true}}) {
    sign_in_as("a@b.c", now() + left);
    auth->tokens().clear_jwt_cache();
    EXPECT_EQ(auth->tokens().get_jwt().has_value(), answered) << left;
  }
  EXPECT_EQ(logs.count("IPC: cloud_get_jwt called"), 3);
  EXPECT_TRUE(auth->tokens().get_jwt());
  EXPECT_EQ(logs.count("IPC: cloud_get_jwt called"), 3);  // answered from memory, no log
}

}  // namespace
}  // namespace vantlecor::auth
