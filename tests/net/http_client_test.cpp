#include "net/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>

#include "support/gate.h"
#include "support/loopback_server.h"

namespace vantlecor::net {
namespace {

using test::LoopbackServer;

using test::Gate;

std::shared_ptr<HttpClient> client(HttpClientOptions options = {}) {
  auto c = HttpClient::create(std::move(options));
  EXPECT_TRUE(c);
  return *c;
}

TEST(HttpClient, SendsTheRequestAsGivenAndReturnsTheResponse) {
  LoopbackServer server;
  server.handle("PUT", "/item", [](const httplib::Request&, httplib::Response& res) {
    res.status = 201;
    res.set_header("X-Reply", "yes");
    res.set_content("stored", "text/plain");
  });
  HttpClientOptions options;
  options.default_headers = {{"accept", "*/*"}, {"X-Default", "d"}};
  auto c = client(options);
  auto r = c->send({"PUT", server.url("/item?q=1"), {{"X-Default", "mine"}, {"Content-Type", "text/plain"}}, "body"});
  ASSERT_TRUE(r) << r.error().chain();
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->body, "stored");
  EXPECT_EQ(r->header("x-reply"), "yes");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/item?q=1");
  EXPECT_EQ(seen[0].body, "body");
  EXPECT_EQ(seen[0].header("X-Default"), "mine");
  EXPECT_EQ(seen[0].header("Accept"), "*/*");
  EXPECT_EQ(seen[0].header("Content-Type"), "text/plain");
  EXPECT_FALSE(seen[0].has_header("User-Agent"));
  EXPECT_FALSE(seen[0].has_header("Expect"));
}

TEST(HttpClient, RefusesUnusableRequestsBeforeTheNetwork) {
  LoopbackServer server;
  HttpClientOptions http_only;
  http_only.allow_https = false;
  auto c = client(http_only);
  struct Case {
    HttpRequest request;
    std::string kind, message;
  } cases[] = {
      {{"POST", server.url("/"), {{"Authorization", "Bearer a\r\nX-Evil: 1"}}, ""},
       "builder",
       "builder error for url (" + server.url("/") + ")"},
      {{"POST", server.url("/"), {{"X-Bad", "a\nb"}}, ""},
       "builder",
       "builder error for url (" + server.url("/") + ")"},
      {{"GET", "not a url", {}, ""}, "builder", "builder error for url (not a url)"},
      {{"GET", "ftp://127.0.0.1/x", {}, ""}, "builder", "builder error for url (ftp://127.0.0.1/x)"},
      {{"GET", "https://127.0.0.1:1/x", {}, ""}, "request", "error sending request for url (https://127.0.0.1:1/x)"},
  };
  for (const auto& c2 : cases) {
    auto r = c->send(c2.request);
    ASSERT_FALSE(r) << c2.request.url;
    EXPECT_EQ(r.error().kind, c2.kind);
    EXPECT_EQ(r.error().message, c2.message);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, RedirectsKeepCredentialsWithTheirOrigin) {
  LoopbackServer first, second;
  first.handle("GET", "/same", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/landing");
  });
  first.handle("GET", "/away", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", second.url("/landing"));
  });
  first.handle("GET", "/landing",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("here", "text/plain"); });
  second.handle("GET", "/landing",
                [](const httplib::Request&, httplib::Response& res) { res.set_content("there", "text/plain"); });
  auto c = client();
  auto same = c->send({"GET", first.url("/same"), {{"Authorization", "Bearer secret"}}, ""});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->body, "here");
  EXPECT_EQ(first.requests().back().header("Authorization"), "Bearer secret");

  auto away = c->send({"GET", first.url("/away"), {{"Authorization", "Bearer secret"}}, ""});
  ASSERT_TRUE(away);
  EXPECT_EQ(away->body, "there");
  EXPECT_EQ(away->url, second.url("/landing"));
  ASSERT_EQ(second.requests().size(), 1u);
  EXPECT_FALSE(second.requests()[0].has_header("Authorization"));
  EXPECT_EQ(second.requests()[0].header("Referer"), first.url("/away"));

  HttpClientOptions no_follow;
  no_follow.max_redirects = 0;
  auto unfollowed = client(no_follow)->send({"GET", first.url("/away"), {}, ""});
  ASSERT_TRUE(unfollowed);
  EXPECT_EQ(unfollowed->status, 302);
  EXPECT_EQ(second.requests().size(), 1u);
}

TEST(HttpClient, TooManyRedirectsFail) {
  LoopbackServer server;
  server.handle("GET", "/loop", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", "/loop");
  });
  HttpClientOptions options;
  options.max_redirects = 3;
  auto r = client(options)->send({"GET", server.url("/loop"), {}, ""});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, "redirect");
  EXPECT_EQ(r.error().message, "error following redirect for url (" + server.url("/loop") + ")");
  EXPECT_EQ(server.requests().size(), 4u);
}

TEST(HttpClient, ProxiesApplyOnlyWhereTheRulesSay) {
  LoopbackServer proxy, target;
  proxy.fallback([](const httplib::Request&, httplib::Response& res) { res.set_content("via proxy", "text/plain"); });
  target.fallback([](const httplib::Request&, httplib::Response& res) { res.set_content("direct", "text/plain"); });
  struct Case {
    bool proxy_loopback;
    std::string no_proxy;
    std::string url;
    std::string expected;
  } cases[] = {
      {false, "", target.url("/a"), "direct"},  // loopback destinations never go through a proxy
      {true, "", target.url("/a"), "via proxy"},
      {true, "127.0.0.1", target.url("/a"), "direct"},
      {true, "127.0.0.0/8", target.url("/a"), "direct"},
      {true, "example.org", target.url("/a"), "via proxy"},
      {false, "", "http://vault.example/mcp", "via proxy"},
  };
  for (const auto& c : cases) {
    HttpClientOptions options;
    options.proxy = ProxyRules{proxy.url(""), "", c.no_proxy};
    options.proxy_loopback = c.proxy_loopback;
    auto r = client(options)->send({"GET", c.url, {}, ""});
    ASSERT_TRUE(r) << c.url << " " << r.error().chain();
    EXPECT_EQ(r->body, c.expected) << c.no_proxy << " " << c.url;
  }
  EXPECT_EQ(proxy.requests().back().target, "http://vault.example/mcp");
}

TEST(HttpClient, ProxyRulesFromTheEnvironment) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::string http, https, no_proxy;
  } cases[] = {
      {{}, "", "", ""},
      {{{"HTTP_PROXY", "http://p:1"}, {"http_proxy", "http://q:2"}}, "http://p:1", "", ""},
      {{{"HTTP_PROXY", ""}, {"http_proxy", "http://q:2"}, {"ALL_PROXY", "socks5://s:3"}},
       "socks5://s:3",
       "socks5://s:3",
       ""},
      {{{"http_proxy", "p:8080/path?x"}}, "http://p:8080", "", ""},
      {{{"HTTPS_PROXY", "ftp://p:1"}, {"HTTP_PROXY", "http://u:pw@p:1"}}, "http://u:pw@p:1", "", ""},
      {{{"HTTP_PROXY", "http://"}}, "", "", ""},
      {{{"HTTP_PROXY", "http://p:1"}, {"REQUEST_METHOD", ""}}, "", "", ""},
      {{{"NO_PROXY", " a.test , ,.b.test,10.0.0.0/8 "}}, "", "", "a.test,.b.test,10.0.0.0/8"},
      {{{"NO_PROXY", "\xFF"}, {"no_proxy", "c.test"}}, "", "", "c.test"},
  };
  for (const auto& c : cases) {
    auto rules = proxy_rules_from_environment([&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional(it->second);
    });
    EXPECT_EQ(rules.http, c.http);
    EXPECT_EQ(rules.https, c.https);
    EXPECT_EQ(rules.no_proxy, c.no_proxy);
  }
}

TEST(HttpClient, DeadlineEndsASlowHeadOrASlowBody) {
  LoopbackServer server;
  Gate gate;
  server.handle("GET", "/head", [&](const httplib::Request&, httplib::Response& res) {
    gate.wait();
    res.set_content("late", "text/plain");
  });
  server.handle("GET", "/body", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      sink.write("first part", 10);
      gate.wait();
      sink.done();
      return true;
    });
  });
  HttpClientOptions options;
  options.total_timeout = std::chrono::milliseconds(300);
  auto c = client(options);
  auto head = c->send({"GET", server.url("/head"), {}, ""});
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().kind, "request");
  auto body = c->send({"GET", server.url("/body"), {}, ""});
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, "body");
  EXPECT_EQ(body.error().message, "request or response body error for url (" + server.url("/body") + ")");
  gate.open();
}

TEST(HttpClient, SendsConcurrentlyAndReusesIdleConnections) {
  LoopbackServer server;
  server.handle("GET", "/both", [&](const httplib::Request&, httplib::Response& res) {
    // Neither answers until both have arrived: only concurrent sends can finish.
    server.wait_for_requests(2);
    res.set_content("ok", "text/plain");
  });
  server.handle("GET", "/one",
                [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  auto c = client();
  std::promise<int> a, b;
  c->send_async({"GET", server.url("/both"), {}, ""}, [&](auto r) { a.set_value(r ? r->status : -1); });
  c->send_async({"GET", server.url("/both"), {}, ""}, [&](auto r) { b.set_value(r ? r->status : -1); });
  EXPECT_EQ(a.get_future().get(), 200);
  EXPECT_EQ(b.get_future().get(), 200);

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(c->send({"GET", server.url("/one"), {}, ""}));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[2].remote_port, seen[4].remote_port);
}

TEST(HttpClient, RequestsInFlightCompleteAsCancelledWhenTheClientGoes) {
  LoopbackServer server;
  Gate gate;
  server.handle("GET", "/wait", [&](const httplib::Request&, httplib::Response&) { gate.wait(); });
  std::promise<std::string> outcome;
  {
    auto c = client();
    c->send_async({"GET", server.url("/wait"), {}, ""},
                  [&](base::Result<HttpResponse> r) { outcome.set_value(r ? "answered" : r.error().kind); });
    ASSERT_TRUE(server.wait_for_requests(1));
  }
  EXPECT_EQ(outcome.get_future().get(), "cancelled");
  gate.open();
}

TEST(HttpClient, ReasonPhrases) {
  EXPECT_EQ(http_reason_phrase(503), "Service Unavailable");
  EXPECT_EQ(http_reason_phrase(429), "Too Many Requests");
  EXPECT_EQ(http_reason_phrase(599), std::nullopt);
}

TEST(HttpClient, ABodyCanBeTakenChunkByChunkAfterRedirects) {
  LoopbackServer server;
  const std::string body(1 << 20, 'b');
  server.handle("GET", "/moved", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", server.url("/file"));
    res.set_content("a redirect's own body", "text/plain");
  });
  server.handle("GET", "/file", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  std::string received;
  int chunks = 0;
  std::vector<int> statuses;
  HttpRequest request{.url = server.url("/moved")};
  request.on_chunk = [&](const HttpResponse& head, std::string_view chunk) {
    statuses.push_back(head.status);
    EXPECT_EQ(head.header("Content-Length"), std::to_string(body.size()));
    received.append(chunk);
    ++chunks;
    return true;
  };
  auto response = client()->send(std::move(request));
  ASSERT_TRUE(response) << response.error().chain();
  EXPECT_EQ(response->status, 200);
  EXPECT_TRUE(response->body.empty());
  EXPECT_EQ(received, body);  // the redirect's own body is not handed over
  EXPECT_GT(chunks, 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), chunks);

  HttpRequest refused{.url = server.url("/file")};
  refused.on_chunk = [](const HttpResponse&, std::string_view) { return false; };
  auto stopped = client()->send(std::move(refused));
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, kHttpBodyError);
}

TEST(HttpClient, LoopbackHostsAndOrigins) {
  for (const char* host : {"127.0.0.1", "127.9.8.7", "localhost", "LOCALHOST", "app.localhost", "::1", "[::1]"}) {
    EXPECT_TRUE(is_loopback_host(host)) << host;
  }
  for (const char* host : {"128.0.0.1", "127.0.0.1.example.org", "10.0.0.1", "localhost.example.org"}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
  }
  auto origin = url_origin("HTTPS://Example.ORG:8443/desktop/latest.json");
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->scheme, "https");
  EXPECT_EQ(origin->host, "example.org");
  EXPECT_EQ(url_origin("/desktop/latest.json"), std::nullopt);
}

}  // namespace
}  // namespace vantlecor::net
