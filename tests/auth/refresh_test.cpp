#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "auth_fixture.h"

namespace vantlecor::auth {
namespace {

using namespace std::chrono_literals;

std::string login_body(const std::string& token, std::optional<std::string> refresh) {
  nlohmann::json j = {{"token", token}};
  if (refresh) j["refreshToken"] = *refresh;
  return j.dump();
}

TEST_F(AuthTest, ProbeCountsAnyAnswerAsReachable) {
  for (int status : {404, 405, 503}) {
    cloud.handle("HEAD", "/", [status](const httplib::Request&, httplib::Response& res) { res.status = status; });
    EXPECT_TRUE(auth->refresher().server_reachable(cloud.url("/"))) << status;
  }
  EXPECT_EQ(count_requests("HEAD", "/"), 3u);
  EXPECT_FALSE(auth->refresher().server_reachable(""));
  EXPECT_FALSE(auth->refresher().server_reachable("not a url"));
  EXPECT_FALSE(auth->refresher().server_reachable("http://127.0.0.1:" + std::to_string(test::unused_loopback_port())));
}

TEST_F(AuthTest, ProbeGivesUpOnAServiceThatNeverAnswers) {
  test::SilentListener silent;
  EXPECT_FALSE(auth->refresher().server_reachable(silent.url()));
}

TEST_F(AuthTest, ConcurrentCallersShareOneRefresh) {
  sign_in_as("a@b.c", now() - 10);
  const auto fresh = test::test_jwt("user-1", now() + 3600);
  std::promise<void> go;
  auto gate = go.get_future().share();
  cloud.handle("POST", "/api/auth/refresh", [&, gate](const httplib::Request&, httplib::Response& res) {
    gate.wait();
    res.set_content(login_body(fresh, "rt-2"), "application/json");
  });
  std::vector<std::future<base::Result<std::string>>> calls;
  for (int i = 0; i < 10; ++i) {
    calls.push_back(std::async(std::launch::async, [&] { return auth->refresher().valid_jwt(cloud.url("")); }));
  }
  ASSERT_TRUE(cloud.wait_for_requests(1));
  ASSERT_TRUE(eventually([&] { return auth->refresher().refresh_gate_waiters() == 9; }));
  go.set_value();
  for (auto& c : calls) {
    auto got = c.get();
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, fresh);
  }
  EXPECT_EQ(count_requests("POST", "/api/auth/refresh"), 1u);
  EXPECT_EQ(logs.count("token refresh: coalesced into a concurrent refresh"), 9);
  EXPECT_EQ(peek("cloud_refresh:a@b.c"), "rt-2");
  EXPECT_EQ(vault->mounted(), user_id("user-1"));
}

TEST_F(AuthTest, RefreshSendsTheRefreshTokenAndKeepsItWhenNoNewOneComes) {
  sign_in_as("a@b.c", now() - 10, "rt-1");
  const auto fresh = test::test_jwt("user-1", now() + 3600);
  answer_refresh(200, login_body(fresh, std::nullopt));
  auto got = auth->refresher().refresh_jwt(cloud.url("//"));
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, fresh);
  auto requests = cloud.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/auth/refresh");
  EXPECT_EQ(nlohmann::json::parse(requests[0].body), nlohmann::json({{"refreshToken", "rt-1"}}));
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(requests[0].has_header("Authorization"));
  EXPECT_EQ(peek("cloud_jwt:a@b.c"), fresh);
  EXPECT_EQ(peek("cloud_refresh:a@b.c"), "rt-1");
  // Nothing the service handed out shows up in the log.
  for (const auto& e : logs.events()) {
    EXPECT_EQ(e.message.find(fresh), std::string::npos);
    EXPECT_EQ(e.message.find("rt-1"), std::string::npos);
  }
}

TEST_F(AuthTest, RefreshTokenGoesOnlyToTheAllowedAddress) {
  sign_in_as("a@b.c", now() - 10);
  answer_refresh(200, login_body(test::test_jwt("user-1", now() + 3600), std::nullopt));
  ASSERT_TRUE(auth->refresher().refresh_jwt("https://elsewhere.invalid/"));
  EXPECT_EQ(count_requests("POST", "/api/auth/refresh"), 1u);
}

TEST_F(AuthTest, TokensThatAreStillGoodNeedNoRequest) {
  const auto ten = sign_in_as("a@b.c", now() + 10);
  answer_refresh(200, login_body(test::test_jwt("user-1", now() + 3600), std::nullopt));
  EXPECT_EQ(auth->refresher().valid_jwt(cloud.url("")), ten);  // valid now: no margin for the helper
  EXPECT_EQ(count_requests("POST", "/api/auth/refresh"), 0u);
  auto refreshed = auth->refresher().refresh_jwt(cloud.url(""));  // but within the refresh's 30 s
  ASSERT_TRUE(refreshed);
  EXPECT_NE(*refreshed, ten);
  EXPECT_EQ(count_requests("POST", "/api/auth/refresh"), 1u);

  const auto sixty = sign_in_as("a@b.c", now() + 60);
  auth->tokens().clear_jwt_cache();
  EXPECT_EQ(auth->refresher().refresh_jwt(cloud.url("")), sixty);
  EXPECT_EQ(count_requests("POST", "/api/auth/refresh"), 1u);
}

TEST_F(AuthTest, RefusedRefreshTokenIsNotSentAgainForFifteenMinutes) {
  sign_in_as("a@b.c", now() - 10);
  answer_refresh(401, "");
  auto first = auth->refresher().refresh_jwt(cloud.url(""));
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind, RefreshErrorKind::Rejected);
  EXPECT_EQ(first.error().message, "Session expired. Please sign in again.");
  EXPECT_TRUE(logs.find("Token refresh rejected: HTTP 401 Unauthorized"));

  clock.advance(899s);
  auto second = auth->refresher().refresh_jwt(cloud.url(""));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, RefreshErrorKind::Rejected);
  EXPECT_EQ(count_requests("POST", "/api/auth/refresh"), 1u);

  // A new refresh token is not blocked by the memo of the old one.
  put("cloud_refresh:a@b.c", "rt-new");
  EXPECT_FALSE(auth->refresher().refresh_jwt(cloud.url("")));
  EXPECT_EQ(count_requests("POST", "/api/auth/refresh"), 2u);
  put("cloud_refresh:a@b.c", "rt-1");
  clock.advance(1s);  // 900 s after the first refusal, but the memo now holds rt-new
  EXPECT_FALSE(auth->refresher().refresh_jwt(cloud.url("")));
  EXPECT_EQ(count_requests("POST", "/api/auth/refresh"), 3u);
}

TEST_F(AuthTest, ReprobesTheSameTokenAfterTheWindow) {
  sign_in_as("a@b.c", now() - 10);
  answer_refresh(403, "");
  EXPECT_FALSE(auth->refresher().refresh_jwt(cloud.url("")));
  clock.advance(900s);
  EXPECT_FALSE(auth->refresher().refresh_jwt(cloud.url("")));
  EXPECT_EQ(count_requests("POST", "/api/auth/refresh"), 2u);
}

TEST_F(AuthTest, RefreshFailuresAndTheirMessages) {
  struct Case {
    int status;
    std::string body;
    RefreshErrorKind kind;
    std::string message;
  };
  const Case cases[] = {
      {503, "", RefreshErrorKind::Network, "Server returned an error (503 Service Unavailable). Try again shortly."},
      {599, "", RefreshErrorKind::Network, "Server returned an error (599 <unknown status code>). Try again shortly."},
      {200, R"({"refreshToken":"x"})", RefreshErrorKind::Network,
       "Session refresh failed due to an unexpected server response."},
      {200, login_body(test::make_test_jwt({{"exp", 1}}), std::nullopt), RefreshErrorKind::Network,
       "token has no parseable sub claim"},
  };
  for (const auto& c : cases) {
    sign_in_as("a@b.c", now() - 10);
    answer_refresh(c.status, c.body);
    auto got = auth->refresher().refresh_jwt(cloud.url(""));
    ASSERT_FALSE(got) << c.status;
    EXPECT_EQ(got.error().kind, c.kind) << c.status;
    EXPECT_EQ(got.error().message, c.message);
  }
  // 5xx never sets the memo: every attempt above reached the service.
  EXPECT_EQ(count_requests("POST", "/api/auth/refresh"), 4u);
}

TEST_F(AuthTest, WithoutARefreshTokenTheProbeDecides) {
  sign_in_as("a@b.c", now() - 10, std::nullopt);
  auto reachable = auth->refresher().refresh_jwt(cloud.url(""));
  ASSERT_FALSE(reachable);
  EXPECT_EQ(reachable.error().kind, RefreshErrorKind::Rejected);
  EXPECT_EQ(reachable.error().message, "no refresh token stored");
  EXPECT_EQ(count_requests("HEAD", "/"), 1u);

  take_cloud_offline();
  auto offline = auth->refresher().valid_jwt(cloud.url(""));
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error().message, "Couldn't reach the server. Please check your internet connection.");
}

}  // namespace
}  // namespace vantlecor::auth
