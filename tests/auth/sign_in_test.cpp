#include "auth_fixture.h"

namespace vantlecor::auth {
namespace {

using namespace std::chrono_literals;

class SignInTest : public AuthTest {
 protected:
  void answer_login(int status, std::string body) {
    cloud.handle("POST", "/api/auth/login", [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }
  base::Result<CloudAuthStatus> sign_in(std::string email = "A@B.c", std::string base = "") {
    clock.advance(2s);  // past the limiter's window
    return auth->password().sign_in(limiter, base.empty() ? cloud.url("/") : base, email, "pa\"ss");
  }
};

TEST_F(SignInTest, StoresTheSessionAndMountsTheAccountsVault) {
  const auto token = test::test_jwt("user-7", now() + 3600);
  answer_login(200, nlohmann::json({{"token", token}, {"refreshToken", "rt-7"}, {"extra", 1}}).dump());
  auto status = sign_in();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->to_json().dump(), R"({"signed_in":true,"email":"A@B.c"})");
  EXPECT_EQ(peek(kEmailEntry), "A@B.c");
  EXPECT_EQ(peek("cloud_jwt:A@B.c"), token);
  EXPECT_EQ(peek("cloud_refresh:A@B.c"), "rt-7");
  EXPECT_EQ(vault->mounted(), user_id("user-7"));

  auto requests = cloud.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/auth/login");
  EXPECT_EQ(requests[0].body, R"({"email":"A@B.c","password":"pa\"ss"})");
  EXPECT_FALSE(requests[0].has_header("Authorization"));
  for (const auto& e : logs.events()) EXPECT_EQ(e.message.find("pa\"ss"), std::string::npos);
}

TEST_F(SignInTest, FailuresGiveTheirSentences) {
  struct Case {
    int status;
    std::string body;
    std::string message;
    std::string log;
  };
  const Case cases[] = {
      {401, "", "Invalid email or password.", ""},
      {403, "", "Sign-in failed. Please try again.", "Sign-in rejected: HTTP 403 Forbidden"},
      {500, "", "Sign-in failed. Please try again.", "Sign-in rejected: HTTP 500 Internal Server Error"},
      {200, "[]", "Sign-in failed due to an unexpected server response.",
       "Invalid sign-in response: expected an object"},
      // A cut-off body: the parse error must not quote the token it was reading.
      {200, R"({"token":"eyJsecret-token-bytes)", "Sign-in failed due to an unexpected server response.",
       "Invalid sign-in response: response is not valid JSON (error 101)"},
      {200, nlohmann::json({{"token", test::make_test_jwt({{"exp", 1}})}}).dump(), "token has no parseable sub claim",
       ""},
  };
  for (const auto& c : cases) {
    answer_login(c.status, c.body);
    auto got = sign_in();
    ASSERT_FALSE(got) << c.status;
    EXPECT_EQ(got.error().message, c.message);
    if (!c.log.empty()) {
      EXPECT_TRUE(logs.find(c.log)) << c.log;
    }
  }
  for (const auto& e : logs.events()) EXPECT_EQ(e.message.find("secret-token-bytes"), std::string::npos) << e.message;
  // The subject-less token was still stored.
  EXPECT_TRUE(peek("cloud_jwt:A@B.c"));
  take_cloud_offline();
  auto offline = sign_in();
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error().message, "Couldn't reach the server. Please check your internet connection.");
}

// A password or refresh token never reaches another address through a redirect, whatever its kind
// (a 307 or 308 would re-send the body as it was).
TEST_F(SignInTest, CredentialsNeverFollowARedirect) {
  test::LoopbackServer elsewhere;
  for (int status : {301, 302, 303, 307, 308}) {
    for (const char* path : {"/api/auth/login", "/api/auth/refresh"}) {
      cloud.handle("POST", path, [&elsewhere, status](const httplib::Request& req, httplib::Response& res) {
        res.status = status;
        res.set_header("Location", elsewhere.url(req.path));
      });
    }
    auto signed_in = sign_in();
    ASSERT_FALSE(signed_in) << status;
    EXPECT_EQ(signed_in.error().message, "Sign-in failed. Please try again.") << status;

    sign_in_as("a@b.c", now() - 10, "rt-secret");
    auto refreshed = auth->refresher().refresh_jwt(cloud.url(""));
    ASSERT_FALSE(refreshed) << status;
    EXPECT_EQ(refreshed.error().kind, RefreshErrorKind::Network) << status;
    EXPECT_EQ(refreshed.error().message, "Couldn't reach the server. Please check your internet connection.");
    // A redirect is not a refusal: the refresh token is not held back as rejected.
    EXPECT_EQ(peek("cloud_refresh:a@b.c"), "rt-secret");
  }
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_EQ(count_requests("POST", "/api/auth/refresh"), 5u);
}

TEST_F(SignInTest, AttemptsWithinTwoSecondsAreRefusedWhateverTheEmail) {
  answer_login(401, "");
  ASSERT_FALSE(sign_in("x@y.z"));
  clock.advance(300ms);
  auto refused = auth->password().sign_in(limiter, cloud.url("/"), "other@y.z", "p");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Too many sign-in attempts. Please wait 2s.");
  clock.advance(1200ms);
  EXPECT_EQ(auth->password().sign_in(limiter, cloud.url("/"), "x@y.z", "p").error().message,
            "Too many sign-in attempts. Please wait 1s.");
  EXPECT_EQ(cloud.requests().size(), 1u);
  EXPECT_EQ(logs.count("IPC: cloud_sign_in called"), 3);
}

TEST_F(SignInTest, AddressOutsideTheAllowlistGoesToTheDefault) {
  answer_login(401, "");
  ASSERT_FALSE(sign_in("a@b.c", "http://127.0.0.2:9/"));
  EXPECT_EQ(count_requests("POST", "/api/auth/login"), 1u);
}

TEST_F(SignInTest, AbsentRefreshTokenKeepsTheOlderOne) {
  put("cloud_refresh:a@b.c", "old");
  answer_login(200, nlohmann::json({{"token", test::test_jwt("u", now() + 60)}, {"refreshToken", nullptr}}).dump());
  ASSERT_TRUE(sign_in("a@b.c"));
  EXPECT_EQ(peek("cloud_refresh:a@b.c"), "old");
}

TEST_F(SignInTest, EmailSwitchesOnlyAfterTheNewTokensAreStored) {
  sign_in_as("old@b.c", now() + 3600);
  answer_login(200, nlohmann::json({{"token", test::test_jwt("u", now() + 60)}, {"refreshToken", "r"}}).dump());
  store->fail(test::MemoryCredentialStore::Op::Set, "denied", 1, "cloud_jwt:new@b.c");
  auto got = sign_in("new@b.c");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Failed to store credential: denied");
  EXPECT_EQ(peek(kEmailEntry), "old@b.c");
  EXPECT_EQ(auth->status().auth_status(), CloudAuthStatus::online("old@b.c"));
}

TEST_F(AuthTest, HandOverStoresUnderTheGivenEmailAndSwitchesItLast) {
  EXPECT_EQ(auth->password().set_credentials("", "r", "a@b.c").error().message, "token is empty");
  EXPECT_EQ(store->size(), 0u);

  // No e-mail anywhere: the token lands under the bare prefix and no session is found.
  const auto token = test::test_jwt("user-2", now() + 3600);
  ASSERT_TRUE(auth->password().set_credentials(token, std::nullopt, std::nullopt));
  EXPECT_EQ(peek("cloud_jwt:"), token);
  EXPECT_FALSE(peek(kEmailEntry));
  EXPECT_EQ(auth->tokens().get_jwt(), std::nullopt);

  sign_in_as("old@b.c", now() + 3600);
  store->fail(test::MemoryCredentialStore::Op::Set, "denied", 1, std::string(kEmailEntry));
  auto failed = auth->password().set_credentials(token, "r2", "new@b.c");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Failed to store credential: denied");
  EXPECT_EQ(peek("cloud_jwt:new@b.c"), token);
  EXPECT_EQ(peek("cloud_refresh:new@b.c"), "r2");
  EXPECT_EQ(peek(kEmailEntry), "old@b.c");

  ASSERT_TRUE(auth->password().set_credentials(token, "", "new@b.c"));
  EXPECT_EQ(peek(kEmailEntry), "new@b.c");
  EXPECT_EQ(peek("cloud_refresh:new@b.c"), "r2");
  EXPECT_EQ(auth->tokens().get_jwt(), token);
  EXPECT_EQ(vault->mounted(), user_id("user-2"));

  const auto no_subject = test::make_test_jwt({{"exp", now() + 60}});
  EXPECT_EQ(auth->password().set_credentials(no_subject, std::nullopt, std::nullopt).error().message,
            "token has no parseable sub claim");
  EXPECT_EQ(peek("cloud_jwt:new@b.c"), no_subject);
}

TEST_F(AuthTest, RefreshCommandIsRateLimitedAndEndsOnlyARefusedSessionPastTheWindow) {
  sign_in_as("a@b.c", now() + 60);
  EXPECT_EQ(auth->status().refresh_command(limiter, cloud.url("")).value_or(""),
            *peek("cloud_jwt:a@b.c"));  // no request needed
  clock.advance(1500ms);
  auto limited = auth->status().refresh_command(limiter, cloud.url(""));
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().kind, RefreshErrorKind::Network);
  EXPECT_EQ(limited.error().message, "Refresh rate limited. Please wait 4s.");
  EXPECT_EQ(cloud.requests().size(), 0u);

  struct Case {
    std::int64_t expired_days;
    RefreshErrorKind kind;
  };
  for (auto c : {Case{10, RefreshErrorKind::Network}, Case{31, RefreshErrorKind::Rejected}}) {
    clock.advance(5s);
    sign_in_as("a@b.c", now() - c.expired_days * 86400, "rt-" + std::to_string(c.expired_days));
    auth->tokens().clear_jwt_cache();
    (void)vault->activate(user_id("user-1"));
    answer_refresh(401, "");
    auto got = auth->status().refresh_command(limiter, cloud.url(""));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.kind) << c.expired_days;
    EXPECT_EQ(got.error().message, "Session expired. Please sign in again.");
    const bool ended = c.kind == RefreshErrorKind::Rejected;
    EXPECT_EQ(peek("cloud_jwt:a@b.c").has_value(), !ended);
    EXPECT_EQ(peek("cloud_refresh:a@b.c").has_value(), !ended);
    EXPECT_EQ(peek(kEmailEntry), "a@b.c");
    EXPECT_EQ(vault->mounted().empty(), ended);
  }
}

TEST_F(AuthTest, SignOutRemovesTheSessionAndUnmounts) {
  sign_in_as("a@b.c", now() + 3600);
  ASSERT_TRUE(auth->tokens().get_jwt());
  auth->status().sign_out();
  EXPECT_EQ(store->size(), 0u);
  EXPECT_EQ(auth->tokens().get_jwt(), std::nullopt);
  EXPECT_EQ(vault->deactivations(), 1);
  EXPECT_EQ(auth->status().auth_status(), CloudAuthStatus::signed_out());
  auth->status().sign_out();  // nothing stored: still fine
  EXPECT_EQ(vault->deactivations(), 2);
}

}  // namespace
}  // namespace vantlecor::auth
