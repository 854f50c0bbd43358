#include <future>

#include "auth_fixture.h"

namespace vantlecor::auth {
namespace {

using namespace std::chrono_literals;

TEST_F(AuthTest, StatusAnswersSerializeExactly) {
  EXPECT_EQ(CloudAuthStatus::signed_out().to_json().dump(), R"({"signed_in":false,"email":null})");
  EXPECT_EQ(CloudAuthStatus::online("A@b.c").to_json().dump(), R"({"signed_in":true,"email":"A@b.c"})");
  CloudAuthStatus offline{true, "a@b.c", true, 1800000000, OfflineReason::SessionRejected};
  EXPECT_EQ(offline.to_json().dump(),
            R"({"signed_in":true,"email":"a@b.c","offline_mode":true,"offline_grace_until":1800000000,)"
            R"("offline_reason":"session_rejected"})");
}

TEST_F(AuthTest, SignedOutWithoutAnyRequestWhenNothingIsStored) {
  EXPECT_EQ(auth->status().auth_status(), CloudAuthStatus::signed_out());
  EXPECT_EQ(auth->status().auth_status_cached(), CloudAuthStatus::signed_out());
  put(kEmailEntry, "a@b.c");  // an e-mail but no token
  EXPECT_EQ(auth->status().auth_status(), CloudAuthStatus::signed_out());
  EXPECT_EQ(cloud.requests().size(), 0u);
  EXPECT_EQ(peek(kEmailEntry), "a@b.c");
}

TEST_F(AuthTest, ValidTokenIsSignedInWithoutRequestOrVaultAction) {
  sign_in_as("a@b.c", now() + 1);
  EXPECT_EQ(auth->status().auth_status(), CloudAuthStatus::online("a@b.c"));
  EXPECT_EQ(auth->status().auth_status_cached(), CloudAuthStatus::online("a@b.c"));
  EXPECT_EQ(cloud.requests().size(), 0u);
  EXPECT_TRUE(vault->activations().empty());
}

TEST_F(AuthTest, ExpiredTokenIsRenewedSilently) {
  sign_in_as("a@b.c", now());  // expires this very second
  answer_refresh(200, nlohmann::json({{"token", test::test_jwt("user-1", now() + 3600)}}).dump());
  EXPECT_EQ(auth->status().auth_status(), CloudAuthStatus::online("a@b.c"));
  EXPECT_TRUE(logs.find("cloud_auth_status: silently refreshed expired JWT at boot"));
  EXPECT_EQ(vault->mounted(), user_id("user-1"));
}

TEST_F(AuthTest, RefusedRefreshKeepsTheSessionOfflineForThirtyDaysAfterExpiry) {
  struct Case {
    std::int64_t expired_ago;
    bool kept;
  };
  for (auto c : {Case{10 * 86400, true}, Case{2'592'000, true}, Case{2'592'001, false}}) {
    SCOPED_TRACE(c.expired_ago);
    const std::int64_t exp = now() - c.expired_ago;
    sign_in_as("a@b.c", exp, "rt-" + std::to_string(c.expired_ago));
    answer_refresh(401, "");
    const auto status = auth->status().auth_status();
    if (c.kept) {
      EXPECT_EQ(status, (CloudAuthStatus{true, "a@b.c", true, exp + 2'592'000, OfflineReason::SessionRejected}));
      EXPECT_EQ(vault->mounted(), user_id("user-1"));
      EXPECT_TRUE(peek("cloud_jwt:a@b.c"));
      auto grace = logs.find("cloud_auth_status: offline grace active");
      ASSERT_TRUE(grace);
      EXPECT_EQ(grace->fields["kind"], "rejected");
    } else {
      EXPECT_EQ(status, CloudAuthStatus::signed_out());
      EXPECT_FALSE(peek("cloud_jwt:a@b.c"));
      EXPECT_FALSE(peek("cloud_refresh:a@b.c"));
      EXPECT_EQ(peek(kEmailEntry), "a@b.c");
      EXPECT_EQ(vault->mounted(), "");
      EXPECT_TRUE(logs.find("cloud_auth_status: offline grace expired — signed-out"));
    }
  }
}

TEST_F(AuthTest, UnreachableServiceGivesTheUnreachableReason) {
  const std::int64_t exp = now() - 3600;
  sign_in_as("a@b.c", exp);
  take_cloud_offline();
  EXPECT_EQ(auth->status().auth_status(),
            (CloudAuthStatus{true, "a@b.c", true, exp + 2'592'000, OfflineReason::Unreachable}));
  sign_in_as("a@b.c", exp, std::nullopt);
  ASSERT_TRUE(store->remove(vault::kCredentialService, "cloud_refresh:a@b.c").has_value());
  EXPECT_EQ(auth->status().auth_status(),
            (CloudAuthStatus{true, "a@b.c", true, exp + 2'592'000, OfflineReason::Unreachable}));
  EXPECT_TRUE(logs.find("cloud_auth_status: offline grace active (no refresh token)"));
}

TEST_F(AuthTest, WithoutARefreshTokenAnAnsweringServiceEndsTheSession) {
  sign_in_as("a@b.c", now() - 3600, std::nullopt);
  cloud.handle("HEAD", "/", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  EXPECT_EQ(auth->status().auth_status(), CloudAuthStatus::signed_out());
  EXPECT_FALSE(peek("cloud_jwt:a@b.c"));
  EXPECT_FALSE(peek(kEmailEntry));
  EXPECT_EQ(vault->deactivations(), 1);
  auto cleared = logs.find("cloud_auth_status: cleared expired JWT (no refresh token; reachable or past grace)");
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->fields["reachable"], "true");
}

TEST_F(AuthTest, TokenWithoutExpiryIsClearedWhateverTheFailure) {
  put(kEmailEntry, "a@b.c");
  put("cloud_jwt:a@b.c", test::make_test_jwt({{"sub", "user-1"}}));
  put("cloud_refresh:a@b.c", "rt");
  take_cloud_offline();
  EXPECT_EQ(auth->status().auth_status(), CloudAuthStatus::signed_out());
  EXPECT_FALSE(peek("cloud_jwt:a@b.c"));
  EXPECT_EQ(peek(kEmailEntry), "a@b.c");
}

TEST_F(AuthTest, CachedStatusNeverDeletesOrAsks) {
  const std::int64_t exp = now() - 2'592'000;
  sign_in_as("a@b.c", exp);
  EXPECT_EQ(auth->status().auth_status_cached(), (CloudAuthStatus{true, "a@b.c", true, exp + 2'592'000, std::nullopt}));
  EXPECT_EQ(vault->mounted(), user_id("user-1"));
  clock.advance(1s);
  EXPECT_EQ(auth->status().auth_status_cached(), CloudAuthStatus::signed_out());
  EXPECT_TRUE(peek("cloud_jwt:a@b.c"));
  EXPECT_TRUE(peek("cloud_refresh:a@b.c"));
  EXPECT_EQ(cloud.requests().size(), 0u);
}

TEST_F(AuthTest, SimultaneousStatusCallsMakeOneRefresh) {
  sign_in_as("a@b.c", now() - 5);
  std::promise<void> go;
  auto gate = go.get_future().share();
  const auto fresh = test::test_jwt("user-1", now() + 3600);
  cloud.handle("POST", "/api/auth/refresh", [&, gate](const httplib::Request&, httplib::Response& res) {
    gate.wait();
    res.set_content(nlohmann::json({{"token", fresh}}).dump(), "application/json");
  });
  auto a = std::async(std::launch::async, [&] { return auth->status().auth_status(); });
  auto b = std::async(std::launch::async, [&] { return auth->status().auth_status(); });
  ASSERT_TRUE(cloud.wait_for_requests(1));
  go.set_value();
  EXPECT_EQ(a.get(), CloudAuthStatus::online("a@b.c"));
  EXPECT_EQ(b.get(), CloudAuthStatus::online("a@b.c"));
  EXPECT_EQ(count_requests("POST", "/api/auth/refresh"), 1u);
}

}  // namespace
}  // namespace vantlecor::auth
