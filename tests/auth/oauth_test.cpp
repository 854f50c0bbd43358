#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "auth/callback_listener.h"
#include "auth_fixture.h"

namespace vantlecor::auth {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kBadState =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 47\r\nConnection: close\r\n\r\n"
    "Bad Request: invalid or missing state parameter";

// The listener takes any free port; `port` is the one the last start reported.
class OAuthTest : public AuthTest {
 protected:
  std::string get(const std::string& target) {
    return vantlecor::test::raw_exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }
  std::string start() {
    auto info = auth->browser().start_oauth_server("main");
    EXPECT_TRUE(info) << info.error().message;
    if (!info) return "";
    port = info->port;
    return info->csrf_state;
  }
  std::uint16_t port = 0;
};

// A listener socket of the test's own holds a port; the program is told to use that one.
class OAuthBusyPortTest : public OAuthTest {
 protected:
  OAuthBusyPortTest() {
    busy_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(busy_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(busy_fd, 1) == 0 &&
        ::getsockname(busy_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      busy_port = ntohs(addr.sin_port);
    }
  }
  ~OAuthBusyPortTest() override {
    if (busy_fd >= 0) ::close(busy_fd);
  }
  void customize(AuthOptions& o) override { o.callback_port = busy_port; }
  int busy_fd = -1;
  std::uint16_t busy_port = 0;
};

TEST_F(OAuthTest, StartGivesAFreshStateAndTheReturnAddress) {
  auto info = auth->browser().start_oauth_server("main");
  ASSERT_TRUE(info);
  port = info->port;
  EXPECT_NE(port, 0);
  EXPECT_EQ(info->scheme, "vantlecor");
  EXPECT_GE(info->csrf_state.size(), 32u);
  EXPECT_LE(info->csrf_state.size(), 64u);
  EXPECT_EQ(info->csrf_state.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(info->to_json().dump(), R"({"port":)" + std::to_string(port) + R"(,"csrf_state":")" + info->csrf_state +
                                        R"(","scheme":"vantlecor"})");
  auto again = auth->browser().start_oauth_server("main");  // the running listener serves the new state
  ASSERT_TRUE(again);
  EXPECT_NE(again->csrf_state, info->csrf_state);
  EXPECT_EQ(get("/?state=" + info->csrf_state + "&token=t"), kBadState);
}

TEST_F(OAuthTest, CallbackStoresTheSessionMountsTheVaultAndAnnouncesIt) {
  const auto state = start();
  const auto token = test::test_jwt("user-9", now() + 3600);
  const auto reply = vantlecor::test::raw_exchange(
      port,
      "POST /any/path?token=" + token + "&refreshToken=r%2B1+x&email=New%40b.c&state=" + state + " HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(
      reply.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 432\r\n"
                        "Connection: close\r\n\r\n<!DOCTYPE html>"))
      << reply;
  EXPECT_EQ(reply.size(), reply.find("\r\n\r\n") + 4 + 432);
  EXPECT_EQ(peek(kEmailEntry), "New@b.c");
  EXPECT_EQ(peek("cloud_jwt:New@b.c"), token);
  EXPECT_EQ(peek("cloud_refresh:New@b.c"), "r+1+x");
  EXPECT_EQ(shell->emitted(), std::vector<std::string>{R"(auth:signed-in {"signed_in":true})"});
  EXPECT_EQ(shell->surfaced_windows(), std::vector<std::string>{"main"});
  ASSERT_TRUE(vault->wait_for_activations(1));
  pool.shutdown();
  EXPECT_EQ(vault->mounted(), user_id("user-9"));
  EXPECT_TRUE(logs.find("OAuth callback: vault activation complete"));
  for (const auto& e : logs.events()) {
    EXPECT_EQ(e.message.find(token), std::string::npos);
    for (const auto& [k, v] : e.fields) EXPECT_EQ(v.find(token), std::string::npos) << k;
  }
}

TEST_F(OAuthTest, EachStateIsAcceptedOnceAndOnlyForAFewMinutes) {
  auto state = start();
  const auto token = test::test_jwt("u", now() + 3600);
  EXPECT_TRUE(get("/?state=" + state + "&token=" + token).starts_with("HTTP/1.1 200 OK"));
  EXPECT_EQ(get("/?state=" + state + "&token=" + token), kBadState);  // replayed
  EXPECT_EQ(shell->emitted().size(), 1u);

  state = start();
  clock.advance(5min);
  EXPECT_EQ(get("/?state=" + state + "&token=" + token), kBadState);  // expired
  std::vector<std::string> received;
  for (const auto& e : logs.events()) {
    if (e.message == "OAuth callback CSRF state mismatch — rejecting request")
      received.push_back(e.fields.at("received_state"));
  }
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received.back(), state);
}

TEST_F(OAuthTest, NothingStoredMeansNoSuccessPage) {
  const auto state = start();
  // No token: refused, and the state stays usable for the real callback.
  EXPECT_TRUE(get("/?state=" + state).starts_with("HTTP/1.1 400 Bad Request"));
  EXPECT_TRUE(get("/?state=" + state + "&token=").starts_with("HTTP/1.1 400 Bad Request"));

  store->fail(test::MemoryCredentialStore::Op::Set, "locked", 1);
  const auto reply = get("/?state=" + state + "&token=" + test::test_jwt("u", now() + 60));
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 500 Internal Server Error")) << reply;
  EXPECT_TRUE(shell->emitted().empty());
  EXPECT_TRUE(logs.find("failed to store OAuth token from callback server"));
  EXPECT_TRUE(vault->activations().empty());
}

TEST_F(OAuthTest, RequestsThatCannotBeReadGetNoReply) {
  start();
  EXPECT_EQ(get("/?state=&token=x"), kBadState);
  EXPECT_EQ(vantlecor::test::raw_exchange(port, "GET\r\n\r\n"), "");
  EXPECT_EQ(vantlecor::test::raw_exchange(port, "\n"), "");
}

TEST(CallbackQuery, ParsesOnlyTheFirstQueryWithLiteralPlusAndLastKeyWins) {
  struct Case {
    std::string target;
    std::optional<std::string> token, state;
  };
  const Case cases[] = {
      {"/?token=a&state=s", "a", "s"},
      {"/?state=s?token=a", std::nullopt, "s"},             // after a second "?" nothing is read
      {"/?token=%2B+%2b", "+++", std::nullopt},             // escaped and literal plus
      {"/?token=%zz%4", "%zz%4", std::nullopt},             // not escapes: kept as written
      {"/?token=a&token=%FF", std::nullopt, std::nullopt},  // last one decides, even undecodable
      {"/?token=&state=", "", ""},
      {"/no-query", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto p = parse_callback_params(query_of(c.target));
    EXPECT_EQ(p.token, c.token) << c.target;
    EXPECT_EQ(p.state, c.state) << c.target;
  }
  EXPECT_EQ(request_target("POST  /x?y HTTP/1.1\r\nHost: h"), "/x?y");
  EXPECT_EQ(request_target("GET"), std::nullopt);
}

TEST_F(OAuthTest, HungVaultMountIsAbandonedAfterSixtySeconds) {
  vault->hold();
  const auto state = start();
  const auto token = test::test_jwt("user-3", now() + 3600);
  EXPECT_TRUE(get("/?state=" + state + "&token=" + token).starts_with("HTTP/1.1 200 OK"));
  ASSERT_TRUE(vault->wait_for_activations(1));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(59s);
  EXPECT_FALSE(logs.find("OAuth callback: vault activation TIMED OUT after 60s — mount is stuck"));
  clock.advance(1s);
  ASSERT_TRUE(eventually(
      [&] { return logs.count("OAuth callback: vault activation TIMED OUT after 60s — mount is stuck") == 1; }));
  vault->release();
  pool.shutdown();
  EXPECT_FALSE(logs.find("OAuth callback: vault activation complete"));
  auto timed_out = logs.find("OAuth callback: vault activation TIMED OUT after 60s — mount is stuck");
  ASSERT_TRUE(timed_out);
  EXPECT_EQ(timed_out->fields["user_id_hash"], user_id("user-3"));
  EXPECT_EQ(peek("cloud_jwt:"), token);
}

TEST_F(OAuthBusyPortTest, BusyPortFailsTheStartUntilItIsFree) {
  ASSERT_NE(busy_port, 0);
  auto failed = auth->browser().start_oauth_server("main");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Couldn't start the sign-in listener on 127.0.0.1:" + std::to_string(busy_port) +
                                        ": Address already in use");
  ::close(busy_fd);
  busy_fd = -1;
  const auto state = start();
  EXPECT_EQ(port, busy_port);
  EXPECT_EQ(get("/?state=x"), kBadState);
  EXPECT_FALSE(state.empty());
}

TEST(CallbackListener, APortWhoseAnsweredConnectionsLingerCanBeListenedOnAgain) {
  auto answer = [](std::string_view) {
    return std::optional<CallbackReply>(CallbackReply{"200 OK", "text/plain", "done"});
  };
  auto first = CallbackListener::start(0, answer);
  ASSERT_TRUE(first) << first.error().message;
  const std::uint16_t port = (*first)->port();
  // The listener answers and closes first, so the connection lingers on its side of the port.
  EXPECT_NE(vantlecor::test::raw_exchange(port, "GET /?state=x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").find("done"),
            std::string::npos);
  first->reset();
  auto second = CallbackListener::start(port, answer);
  ASSERT_TRUE(second) << second.error().message;
  // While it runs, the port is still its own, also for a socket that asks to share it.
  auto third = CallbackListener::start(port, answer);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().message, "Address already in use");
  EXPECT_EQ(vantlecor::test::bind_beside(port), EADDRINUSE);
}

}  // namespace
}  // namespace vantlecor::auth
