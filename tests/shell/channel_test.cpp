#include <gtest/gtest.h>

#include <brotli/decode.h>
#include <httplib.h>
#include <zlib.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/error_kinds.h"
#include "base/json.h"
#include "base/state_store.h"
#include "commands/dispatch.h"
#include "commands/families.h"
#include "config/cloud_address.h"
#include "shell/app_config.h"
#include "shell/assets.h"
#include "shell/facilities.h"
#include "shell/headless_shell.h"
#include "shell/http_facility.h"
#include "shell/ui_server.h"
#include "support/fake_dialogs.h"
#include "support/fake_opener.h"
#include "support/gate.h"
#include "support/loopback_server.h"

namespace vantlecor::shell {
namespace {

using nlohmann::json;

// What the server answers (its head) within two seconds to `head` alone: a server that waits
// for the announced body answers nothing.
std::string answer_to_head(int port, const std::string& head) {
  return test::raw_exchange(port, head, std::chrono::seconds(10), /*head_only=*/true);
}

// The channel as the program wires it: server, shell, the real command table. The shell's
// event loop runs on a thread of the test.
struct Channel : ::testing::Test {
  std::shared_ptr<commands::Dispatcher> dispatcher;
  std::atomic<int> invocations{0};
  std::filesystem::path files =
      std::filesystem::temp_directory_path() / ("vantlecor-channel-" + std::to_string(::getpid()));
  std::unique_ptr<UiServer> server;
  std::unique_ptr<HeadlessShell> shell;
  std::thread loop;
  std::map<std::string, std::string> urls;  // window -> page address
  // An outside service for the HTTP facility, which admits only it.
  test::LoopbackServer outside;
  std::string outside_host = "127.0.0.1:" + std::to_string(outside.port());
  std::shared_ptr<vantlecor::test::FakeOpener> opener = std::make_shared<vantlecor::test::FakeOpener>();
  std::shared_ptr<vantlecor::test::FakeDialogs> dialogs = std::make_shared<vantlecor::test::FakeDialogs>();
  Facilities facilities;

  void SetUp() override {
    auto http = shell::HttpFacility::create({.scope = {{"http", outside_host, "/**"}}, .max_body_bytes = 1024});
    ASSERT_TRUE(http.has_value());
    facilities = {.http = *http, .opener = opener, .dialogs = dialogs};
    auto table = commands::build_command_table();
    ASSERT_TRUE(table.has_value());
    dispatcher = std::make_shared<commands::Dispatcher>(
        std::make_shared<const commands::CommandTable>(std::move(*table)), std::make_shared<const base::StateStore>());
    server = std::make_unique<UiServer>(UiServer::Options{
        .assets = &shell::embedded_assets(),
        .security_policy = shell::content_security_policy(),
        .asset_root = files / "VantlecorDesktop",
        .invoke =
            [this](shell::Invocation inv) {
              ++invocations;
              route_invocation(*shell, facilities, std::move(inv),
                               [this](shell::Invocation i) { dispatcher->dispatch(std::move(i)); });
            },
    });
    ASSERT_TRUE(server->start().has_value());
    shell = std::make_unique<HeadlessShell>(
        *server, [this](std::string_view label, const std::string& url) { urls[std::string(label)] = url; });
    for (const char* label : {"main", "dictate-hud", "compose-caret", "sidekick-panel"}) {
      ASSERT_TRUE(shell->create_window({.label = label, .url = "/index.html", .title = label}).has_value());
    }
    loop = std::thread([this] { shell->run(); });
  }
  void TearDown() override {
    shell->request_exit(0);
    loop.join();
    server->stop();
    std::filesystem::remove_all(files);
  }

  // The page address's fragment: "#token=<window token>&asset=<asset token>".
  std::string fragment_value(const std::string& label, const std::string& key) {
    const std::string& url = urls.at(label);
    auto at = url.find(key + "=", url.find('#'));
    auto end = url.find('&', at);
    return url.substr(at + key.size() + 1, end == std::string::npos ? std::string::npos : end - at - key.size() - 1);
  }
  std::string token(const std::string& label) { return fragment_value(label, "token"); }
  std::string asset_token() { return fragment_value("main", "asset"); }
  httplib::Client client() { return httplib::Client("127.0.0.1", server->port()); }

  json invoke(const std::string& label, const json& body) {
    auto res =
        client().Post("/ipc/invoke", {{"X-Vantlecor-Window-Token", token(label)}}, body.dump(), "application/json");
    if (!res || res->status != 200) return json{{"status", res ? res->status : -1}};
    return json::parse(res->body);
  }
};

TEST_F(Channel, PagesAreServedWithThePolicyAndNoCors) {
  auto res = client().Get("/settings/privacy", {{"Origin", server->origin()}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("id=\"root\""), std::string::npos);
  std::string policy = res->get_header_value("Content-Security-Policy");
  EXPECT_TRUE(policy.starts_with("default-src 'self'; script-src 'self' 'wasm-unsafe-eval'")) << policy;
  EXPECT_NE(policy.find("'sha256-"), std::string::npos);
  for (const auto& [name, _] : res->headers) EXPECT_FALSE(name.starts_with("Access-Control")) << name;
  EXPECT_TRUE(urls.at("main").starts_with(server->origin() + "/index.html?label=main#token="));
  EXPECT_TRUE(urls.at("dictate-hud").starts_with(server->origin() + "/index.html?label=dictate-hud#token="));
}

std::string brotli_decoded(std::string_view packed, std::size_t plain_size) {
  std::string out(plain_size, '\0');
  std::size_t size = plain_size;
  if (BrotliDecoderDecompress(packed.size(), reinterpret_cast<const uint8_t*>(packed.data()), &size,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS) {
    return "<not brotli>";
  }
  out.resize(size);
  return out;
}

std::string gzip_decoded(std::string_view packed, std::size_t plain_size) {
  std::string out(plain_size + 1, '\0');
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return "<no inflate>";
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : "<not gzip>";
}

// Each file goes out as stored at build time in the form the browser accepts, byte for byte,
// so no request compresses it again; a browser that takes neither form gets the plain bytes.
TEST_F(Channel, FilesGoOutInTheStoredFormTheBrowserAccepts) {
  auto plain = client().Get("/index.html", {{"Accept-Encoding", "identity"}});
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->status, 200);
  EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
  const EmbeddedAsset* page = nullptr;
  for (const EmbeddedAsset& a : embedded_assets().assets) {
    if (a.key == "/index.html") page = &a;
  }
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(plain->body.size(), page->plain_size);

  struct Case {
    const char* accept;
    const char* encoding;
  };
  const Case cases[] = {
      {"gzip, deflate, br", "br"},
      {"gzip", "gzip"},
      {"br;q=0, gzip;q=0.5", "gzip"},
      {"deflate", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accept);
    httplib::Client raw = client();
    raw.set_decompress(false);
    auto res = raw.Get("/settings", {{"Accept-Encoding", c.accept}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Encoding"), c.encoding);
    EXPECT_EQ(res->get_header_value("Vary"), "Accept-Encoding");
    EXPECT_FALSE(res->get_header_value("Content-Security-Policy").empty());
    std::string_view encoding = c.encoding;
    if (encoding == "br") {
      EXPECT_EQ(res->body, std::string_view(reinterpret_cast<const char*>(page->brotli.data()), page->brotli.size()));
      EXPECT_EQ(brotli_decoded(res->body, page->plain_size), plain->body);
    } else if (encoding == "gzip") {
      EXPECT_EQ(res->body, std::string_view(reinterpret_cast<const char*>(page->gzip.data()), page->gzip.size()));
      EXPECT_EQ(gzip_decoded(res->body, page->plain_size), plain->body);
    } else {
      EXPECT_EQ(res->body, plain->body);
    }
  }
}

TEST_F(Channel, CommandsReachTheDispatcherAsTheWindowTheTokenNames) {
  EXPECT_EQ(invoke("main", {{"cmd", "update_current_version"}, {"args", json::object()}}), json({{"ok", "1.9.6"}}));
  EXPECT_EQ(invoke("compose-caret", {{"cmd", "app_dev_marker"}}), json({{"ok", nullptr}}));
  EXPECT_EQ(invoke("main", {{"cmd", "Update_current_version"}}),
            json({{"error", "Command Update_current_version not found"}}));
  EXPECT_EQ(invoke("main", {{"cmd", "notes_list"}}), json({{"error", "command notes_list is not available yet"}}));
  // Facility commands: granted to the listed windows only, and they act on the caller's window.
  EXPECT_EQ(invoke("compose-caret", {{"cmd", "plugin:event|listen"}}),
            json({{"error", "Command plugin:event|listen not allowed by ACL"}}));
  EXPECT_EQ(invoke("main", {{"cmd", "plugin:window|hide"}}),
            json({{"error", "Command plugin:window|hide not allowed by ACL"}}));
  EXPECT_EQ(invoke("dictate-hud", {{"cmd", "plugin:window|set_title"}, {"args", {{"value", "Dictation"}}}}),
            json({{"ok", nullptr}}));
  EXPECT_EQ(shell->window("dictate-hud")->title, "Dictation");
  EXPECT_EQ(shell->window("main")->title, "main");
  EXPECT_EQ(
      invoke("main", {{"cmd", "plugin:http|fetch"}, {"args", {{"clientConfig", {{"url", "https://evil.example/"}}}}}}),
      json({{"error", "url not allowed on the configured scope: https://evil.example/"}}));
}

TEST_F(Channel, HttpRequestsGoOutUnchangedAndComeBackInTwoSteps) {
  outside.handle("POST", "/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 201;
    res.set_header("X-Reply", "yes");
    res.set_content(req.get_header_value("X-Custom") + "|" + req.body, "application/octet-stream");
  });
  const json config = {
      {"method", "POST"},
      {"url", outside.url("/echo")},
      {"headers", json::array({json::array({"X-Custom", "a, b"}), json::array({"Content-Type", "text/plain"})})},
      {"data", "hello \u00e9"}};
  json rid = invoke("main", {{"cmd", "plugin:http|fetch"}, {"args", {{"clientConfig", config}}}});
  ASSERT_TRUE(rid["ok"].is_number()) << rid;
  json head = invoke("sidekick-panel", {{"cmd", "plugin:http|fetch_send"}, {"args", {{"rid", rid["ok"]}}}});
  ASSERT_TRUE(head.contains("ok")) << head;
  EXPECT_EQ(head["ok"]["status"], 201);
  EXPECT_EQ(head["ok"]["statusText"], "Created");
  EXPECT_EQ(head["ok"]["url"], outside.url("/echo"));
  EXPECT_EQ(head["ok"]["rid"], rid["ok"]);
  EXPECT_NE(std::find(head["ok"]["headers"].begin(), head["ok"]["headers"].end(), json::array({"X-Reply", "yes"})),
            head["ok"]["headers"].end())
      << head;
  json body = invoke("main", {{"cmd", "plugin:http|fetch_read_body"}, {"args", {{"rid", rid["ok"]}}}});
  EXPECT_EQ(body, json({{"ok", "YSwgYnxoZWxsbyDDqQ=="}}));  // "a, b|hello é"
  // The body is read once; the id is then gone.
  EXPECT_EQ(invoke("main", {{"cmd", "plugin:http|fetch_read_body"}, {"args", {{"rid", rid["ok"]}}}}),
            json({{"error", "unknown request id " + rid["ok"].dump()}}));
  ASSERT_EQ(outside.requests().size(), 1u);
  EXPECT_EQ(outside.requests()[0].header("Content-Type"), "text/plain");
  EXPECT_EQ(outside.requests()[0].body, "hello \u00e9");

  // Outside the scope nothing is sent; a body above the cap fails plainly.
  const std::string elsewhere = "http://127.0.0.1:" + std::to_string(test::unused_loopback_port()) + "/x";
  EXPECT_EQ(invoke("main", {{"cmd", "plugin:http|fetch"}, {"args", {{"clientConfig", {{"url", elsewhere}}}}}}),
            json({{"error", "url not allowed on the configured scope: " + elsewhere}}));
  outside.handle("GET", "/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(4096, 'x'), "text/plain");
  });
  rid = invoke("main", {{"cmd", "plugin:http|fetch"},
                        {"args", {{"clientConfig", {{"method", "GET"}, {"url", outside.url("/big")}}}}}});
  head = invoke("main", {{"cmd", "plugin:http|fetch_send"}, {"args", {{"rid", rid["ok"]}}}});
  EXPECT_NE(head.value("error", "").find("response body is larger than 1024 bytes"), std::string::npos) << head;
  EXPECT_EQ(outside.requests().size(), 2u);
}

// A redirect to an address outside the scope is refused like a first address there would be.
TEST_F(Channel, HttpRedirectsStayInsideTheScope) {
  test::LoopbackServer inner;  // a loopback service the pages may not reach
  inner.fallback(
      [](const httplib::Request&, httplib::Response& res) { res.set_content("inner secret", "text/plain"); });
  outside.handle("GET", "/away", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", inner.url("/private"));
  });
  outside.handle("GET", "/hop", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/landing");
  });
  outside.handle("GET", "/landing",
                 [](const httplib::Request&, httplib::Response& res) { res.set_content("landed", "text/plain"); });
  auto fetch = [&](const std::string& path) {
    json rid = invoke("main", {{"cmd", "plugin:http|fetch"},
                               {"args", {{"clientConfig", {{"method", "GET"}, {"url", outside.url(path)}}}}}});
    return invoke("main", {{"cmd", "plugin:http|fetch_send"}, {"args", {{"rid", rid["ok"]}}}});
  };
  EXPECT_EQ(fetch("/away"), json({{"error", "url not allowed on the configured scope: " + inner.url("/private")}}));
  EXPECT_TRUE(inner.requests().empty());
  // A redirect within the scope is followed.
  json head = fetch("/hop");
  ASSERT_TRUE(head.contains("ok")) << head;
  EXPECT_EQ(head["ok"]["url"], outside.url("/landing"));
}

TEST_F(Channel, CancelledHttpRequestEndsItsWaitingSend) {
  test::Gate reply;
  outside.handle("GET", "/slow", [&](const httplib::Request&, httplib::Response& res) {
    reply.wait();
    res.set_content("late", "text/plain");
  });
  json rid = invoke("main", {{"cmd", "plugin:http|fetch"},
                             {"args", {{"clientConfig", {{"method", "GET"}, {"url", outside.url("/slow")}}}}}});
  ASSERT_TRUE(rid["ok"].is_number()) << rid;
  json sent;
  std::thread waiting([&] {
    sent = invoke("main", {{"cmd", "plugin:http|fetch_send"}, {"args", {{"rid", rid["ok"]}}}});
  });
  ASSERT_TRUE(outside.wait_for_requests(1));
  EXPECT_EQ(invoke("main", {{"cmd", "plugin:http|fetch_cancel"}, {"args", {{"rid", rid["ok"]}}}}),
            json({{"ok", nullptr}}));
  waiting.join();
  EXPECT_EQ(sent, json({{"error", "Request cancelled"}}));
  reply.open();
  EXPECT_EQ(invoke("main", {{"cmd", "plugin:http|fetch_cancel"}, {"args", {{"rid", 999}}}}),
            json({{"error", "unknown request id 999"}}));
}

TEST_F(Channel, OpenerAndDialogsAnswerThroughTheirServices) {
  struct Case {
    json call;
    json answer;
    const char* opened;  // what the opener was asked, or nullptr
  };
  const Case cases[] = {
      {{{"cmd", "plugin:opener|open_url"}, {"args", {{"url", "https://example.org/a?b=1"}}}},
       {{"ok", nullptr}},
       "url:https://example.org/a?b=1"},
      {{{"cmd", "plugin:opener|open_url"}, {"args", {{"url", "file:///etc/passwd"}}}},
       {{"error", "Not allowed to open url file:///etc/passwd"}},
       nullptr},
      {{{"cmd", "plugin:opener|reveal_item_in_dir"}, {"args", {{"paths", {"/tmp/a.txt"}}}}},
       {{"ok", nullptr}},
       "reveal:/tmp/a.txt"},
      {{{"cmd", "plugin:opener|open_path"}, {"args", {{"path", "/tmp"}}}},
       {{"error", "Command plugin:opener|open_path not allowed by ACL"}},
       nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(invoke("main", c.call), c.answer) << c.call;
    auto calls = opener->calls();
    if (c.opened) {
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.back(), c.opened);
    }
  }
  EXPECT_EQ(opener->calls().size(), 2u);

  dialogs->answer("/home/u/picked.pdf");
  EXPECT_EQ(invoke("main", {{"cmd", "plugin:dialog|open"}, {"args", {{"options", {{"multiple", false}}}}}}),
            json({{"ok", "/home/u/picked.pdf"}}));
  EXPECT_EQ(dialogs->calls(), std::vector<std::string>{R"(open {"multiple":false})"});
  // Without a desktop session a dialog never looks like a cancel.
  facilities.dialogs = platform::make_headless_dialogs();
  EXPECT_EQ(invoke("main", {{"cmd", "plugin:dialog|save"}, {"args", json::object()}}),
            json({{"error", "file dialogs need a desktop session"}}));
}

TEST_F(Channel, RequestsWithoutTokenOrFromForeignHostsRunNothing) {
  const std::string body = json{{"cmd", "update_current_version"}}.dump();
  struct Case {
    const char* what;
    httplib::Headers headers;
  };
  const Case cases[] = {
      {"no token", {}},
      {"wrong token", {{"X-Vantlecor-Window-Token", "not-a-token"}}},
      {"foreign origin", {{"X-Vantlecor-Window-Token", token("main")}, {"Origin", "http://evil.example"}}},
      {"null origin", {{"X-Vantlecor-Window-Token", token("main")}, {"Origin", "null"}}},
      {"foreign host", {{"X-Vantlecor-Window-Token", token("main")}, {"Host", "evil.example"}}},
      {"localhost by name",
       {{"X-Vantlecor-Window-Token", token("main")}, {"Host", "localhost:" + std::to_string(server->port())}}},
  };
  for (const Case& c : cases) {
    auto res = client().Post("/ipc/invoke", c.headers, body, "application/json");
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 403) << c.what;
  }
  EXPECT_EQ(invocations.load(), 0);
  auto page = client().Get("/", {{"Host", "evil.example"}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403);
  // A second Host or Origin header is refused, whatever the first says.
  const std::string own_host = "127.0.0.1:" + std::to_string(server->port());
  const std::string doubled[] = {
      "Host: " + own_host + "\r\nHost: evil.example\r\n",
      "Host: " + own_host + "\r\nOrigin: " + server->origin() + "\r\nOrigin: http://evil.example\r\n"};
  for (const std::string& headers : doubled) {
    const std::string head = "POST /ipc/invoke HTTP/1.1\r\n" + headers + "X-Vantlecor-Window-Token: " + token("main") +
                             "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\n\r\n" + body;
    EXPECT_TRUE(answer_to_head(server->port(), head).starts_with("HTTP/1.1 400")) << headers;
  }
  // A call without a token is refused from its head: the 400 MiB it announces is never awaited.
  const std::string huge = "POST /ipc/invoke HTTP/1.1\r\nHost: " + own_host +
                           "\r\nContent-Type: application/json\r\nContent-Length: 419430400\r\n\r\n{";
  EXPECT_TRUE(answer_to_head(server->port(), huge).starts_with("HTTP/1.1 403")) << "no token, huge body";
  // The same call with its token and our own origin goes through.
  auto ok = client().Post("/ipc/invoke", {{"X-Vantlecor-Window-Token", token("main")}, {"Origin", server->origin()}},
                          body, "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, R"({"ok":"1.9.6"})");
}

TEST_F(Channel, CallBodiesHaveTheirLimits) {
  auto post = [&](const std::string& body) {
    auto res = client().Post("/ipc/invoke", {{"X-Vantlecor-Window-Token", token("main")}}, body, "application/json");
    return res ? res->status : -1;
  };
  const std::string padding(std::size_t{1} << 20, 'x');
  // 1 MiB of arguments for a command of the program's own.
  EXPECT_EQ(post(json{{"cmd", "update_current_version"}, {"args", {{"pad", padding}}}}.dump()), 413);
  // The HTTP facility's outgoing body may be larger; it reaches the facility, which checks its scope.
  EXPECT_EQ(invoke("main", {{"cmd", "plugin:http|fetch"},
                            {"args", {{"clientConfig", {{"url", "https://evil.example/"}, {"data", padding}}}}}}),
            json({{"error", "url not allowed on the configured scope: https://evil.example/"}}));
  // Nothing is larger than that one.
  const std::string head = "POST /ipc/invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                           "\r\nX-Vantlecor-Window-Token: " + token("main") +
                           "\r\nContent-Type: application/json\r\nContent-Length: 419430400\r\n\r\n{";
  EXPECT_TRUE(answer_to_head(server->port(), head).starts_with("HTTP/1.1 413"));
  // Only command calls carry bodies.
  auto page = client().Post("/index.html", "abc", "text/plain");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 413);
}

TEST_F(Channel, EventsReachTheRightWindowsStream) {
  shell->emit_to("dictate-hud", "hud:state", json{{"phase", "listening"}});
  shell->emit("config:saved", json{{"n", 1}});
  std::string received;
  auto res =
      client().Get("/ipc/events", {{"X-Vantlecor-Window-Token", token("main")}}, [&](const char* data, size_t len) {
        received.append(data, len);
        return received.find("\n\n") == std::string::npos;  // stop after the first event
      });
  EXPECT_EQ(received, "event: config:saved\ndata: {\"n\":1}\n\n");
  received.clear();
  client().Get("/ipc/events", {{"X-Vantlecor-Window-Token", token("dictate-hud")}}, [&](const char* data, size_t len) {
    received.append(data, len);
    return received.find("config:saved") == std::string::npos;
  });
  EXPECT_EQ(received, "event: hud:state\ndata: {\"phase\":\"listening\"}\n\nevent: config:saved\ndata: {\"n\":1}\n\n");
  auto refused = client().Get("/ipc/events", {{"X-Vantlecor-Window-Token", "nope"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  // A window whose permissions refuse event listening gets no stream of anyone's events.
  auto caret = client().Get("/ipc/events", {{"X-Vantlecor-Window-Token", token("compose-caret")}});
  ASSERT_TRUE(caret);
  EXPECT_EQ(caret->status, 403);
}

// A page that loads the old address after the window was navigated (no page read its stream
// then) can still hear where to go, once; its commands stay refused.
TEST_F(Channel, APageLoadedAfterTheNavigationStillHearsWhereToGo) {
  const std::string old_token = token("main");
  ASSERT_TRUE(shell->navigate("main", "/index.html"));
  const json fresh = invoke("main", {{"cmd", "app_dev_marker"}});
  std::string received;
  auto late = client().Get("/ipc/events", {{"X-Vantlecor-Window-Token", old_token}},
                           [&](const char* data, size_t len) {
                             received.append(data, len);
                             return true;
                           });
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 200);
  const std::string expected = "event: shell://navigate\ndata: " + json{{"url", urls.at("main")}}.dump() + "\n\n";
  EXPECT_EQ(received, expected);
  auto again = client().Get("/ipc/events", {{"X-Vantlecor-Window-Token", old_token}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 403);
  auto call = client().Post("/ipc/invoke", {{"X-Vantlecor-Window-Token", old_token}},
                            json{{"cmd", "app_dev_marker"}, {"args", json::object()}}.dump(), "application/json");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 403);
  EXPECT_EQ(fresh, (json{{"ok", nullptr}}));  // the new token works
}

// A second page of the same window (another tab) takes the stream; the first hears so once and
// its stream ends, so the two never take it from each other in turn.
TEST_F(Channel, ASecondPageOfTheWindowTakesTheStreamAndTheFirstHearsSo) {
  std::mutex mutex;
  std::condition_variable changed;
  std::string first, second;
  auto read_into = [&](std::string& into) {
    return [&](const char* data, size_t len) {
      std::lock_guard lock(mutex);
      into.append(data, len);
      changed.notify_all();
      return true;
    };
  };
  auto wait_until = [&](const std::function<bool()>& done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), done);
  };
  std::thread first_reader([&] { client().Get("/ipc/events", {{"X-Vantlecor-Window-Token", token("main")}}, read_into(first)); });
  shell->emit_to("main", "probe", json{{"n", 1}});
  ASSERT_TRUE(wait_until([&] { return !first.empty(); }));

  std::thread second_reader([&] {
    client().Get("/ipc/events", {{"X-Vantlecor-Window-Token", token("main")}}, read_into(second));
  });
  first_reader.join();  // ends once told
  EXPECT_EQ(first, "event: probe\ndata: {\"n\":1}\n\nevent: shell://replaced\ndata: null\n\n");
  shell->emit_to("main", "probe", json{{"n", 2}});
  EXPECT_TRUE(wait_until([&] { return second.find("{\"n\":2}") != std::string::npos; })) << second;
  // Commands of the first page still work: the window's token is the same.
  EXPECT_EQ(invoke("main", {{"cmd", "app_dev_marker"}, {"args", json::object()}}), (json{{"ok", nullptr}}));
  server->stop();
  second_reader.join();
}

TEST_F(Channel, NavigationGivesAFreshTokenAndTellsTheOldPageWhereToGo) {
  const std::string old_token = token("main");
  const std::string old_url = urls.at("main");
  // The page on the old address reads its stream; a first event shows it is connected.
  std::mutex mutex;
  std::condition_variable changed;
  std::string received;
  std::thread reader([&] {
    client().Get("/ipc/events", {{"X-Vantlecor-Window-Token", old_token}}, [&](const char* data, size_t len) {
      std::lock_guard lock(mutex);
      received.append(data, len);
      changed.notify_all();
      return true;
    });
  });
  shell->emit_to("main", "probe", json{{"n", 1}});
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return !received.empty(); }));
  }

  ASSERT_TRUE(shell->navigate("main", "/index.html"));
  ASSERT_NE(urls.at("main"), old_url);  // the launcher page is rewritten with the new address
  EXPECT_EQ(shell->current_url("main").value(), urls.at("main"));
  EXPECT_NE(token("main"), old_token);
  reader.join();  // its stream ends after the address
  const std::string expected =
      "event: probe\ndata: {\"n\":1}\n\nevent: shell://navigate\ndata: " + json{{"url", urls.at("main")}}.dump() +
      "\n\n";
  EXPECT_EQ(received, expected);

  // From then on the old token is refused and the new one works.
  auto stale = client().Post("/ipc/invoke", {{"X-Vantlecor-Window-Token", old_token}},
                             json{{"cmd", "app_dev_marker"}, {"args", json::object()}}.dump(), "application/json");
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->status, 403);
  auto again = client().Get("/ipc/events", {{"X-Vantlecor-Window-Token", old_token}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 403);
  const json marker = invoke("main", {{"cmd", "app_dev_marker"}, {"args", json::object()}});
  EXPECT_EQ(marker, (json{{"ok", nullptr}}));
}

TEST_F(Channel, LocalAssetFilesOnlyFromTheScopeWithTheAssetToken) {
  namespace fs = std::filesystem;
  const fs::path coaches = files / "VantlecorDesktop/coaches";
  fs::create_directories(coaches / "sub");
  std::ofstream(coaches / "intro.mp4") << "video";
  std::ofstream(files / "secret.txt") << "secret";
  fs::create_symlink(files / "secret.txt", coaches / "link.mp4");
  fs::create_directory_symlink(files, coaches / "sub/up");
  // The same folder names outside the data root are not served.
  fs::create_directories(files / "elsewhere/VantlecorDesktop/coaches");
  std::ofstream(files / "elsewhere/VantlecorDesktop/coaches/intro.mp4") << "foreign";
  auto get = [&](const std::string& token, const fs::path& path) {
    auto res = client().Get("/asset/" + token + path.string());
    return res ? res->status : -1;
  };
  auto ok = client().Get("/asset/" + asset_token() + (coaches / "intro.mp4").string());
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "video");
  EXPECT_EQ(ok->get_header_value("Content-Type"), "video/mp4");
  EXPECT_EQ(urls.at("dictate-hud").substr(urls.at("dictate-hud").find("&asset=")), "&asset=" + asset_token());

  struct Case {
    std::string token;
    fs::path path;
    int status;
  };
  const Case cases[] = {
      {"", coaches / "intro.mp4", 403},
      {"wrong", coaches / "intro.mp4", 403},
      {token("main"), coaches / "intro.mp4", 403},  // a window token is not the asset token
      {asset_token(), coaches / "missing.mp4", 404},
      {asset_token(), files / "secret.txt", 403},
      {asset_token(), coaches / "%2E%2E/%2E%2E/secret.txt", 403},
      {asset_token(), coaches / "link.mp4", 403},  // a link, even one inside the scope
      {asset_token(), coaches / "sub/up/secret.txt", 403},
      {asset_token(), coaches / "sub", 403},  // not a file
      {asset_token(), files / "elsewhere/VantlecorDesktop/coaches/intro.mp4", 403},
  };
  for (const Case& c : cases) EXPECT_EQ(get(c.token, c.path), c.status) << c.token << " " << c.path;
}

// A link swapped in for a served file between a check and an open never yields its target.
TEST_F(Channel, AssetFileSwappedForALinkNeverServesTheTarget) {
  namespace fs = std::filesystem;
  const fs::path coaches = files / "VantlecorDesktop/coaches";
  fs::create_directories(coaches);
  std::ofstream(files / "secret.txt") << "secret";
  std::ofstream(coaches / "plain") << "video";
  fs::create_symlink(files / "secret.txt", coaches / "link");
  std::ofstream(coaches / "swap.mp4") << "video";
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    // Alternately a hard link to the plain file and a symbolic link to the secret, by rename.
    for (int i = 0; !done; ++i) {
      std::error_code ec;
      if (i % 2 == 0) {
        fs::create_symlink(files / "secret.txt", coaches / "next", ec);
      } else {
        fs::create_hard_link(coaches / "plain", coaches / "next", ec);
      }
      fs::rename(coaches / "next", coaches / "swap.mp4", ec);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  auto http = client();
  int served = 0, refused = 0;
  for (int i = 0; i < 3000; ++i) {
    auto res = http.Get("/asset/" + asset_token() + (coaches / "swap.mp4").string());
    ASSERT_TRUE(res);
    if (res->status == 200) {
      EXPECT_EQ(res->body, "video");
      ++served;
    } else {
      EXPECT_EQ(res->status, 403);
      ++refused;
    }
  }
  done = true;
  swapper.join();
  EXPECT_GT(served, 0);
  EXPECT_GT(refused, 0);
}

// A failure with an object payload reaches the page as that object; any other failure (a
// payload that is not an object, a payload under a wrapping error, none) as its text.
TEST(ChannelErrors, JsonObjectFailuresArriveAsObjects) {
  std::vector<base::Error> failures = {
      base::error_with_payload("Session expired", json{{"kind", "rejected"}, {"message", "Session expired"}}),
      base::error_with_payload("[1,2]", json::array({1, 2})),
      base::Error("parse error at byte 3", base::kInvalidJson),
      base::Error::wrap("refresh failed", base::error_with_payload(R"({"kind":"network"})", json{{"kind", "network"}})),
      base::Error("plain failure"),
  };
  std::size_t next = 0;
  UiServer server({.assets = &shell::embedded_assets(),
                   .invoke = [&](shell::Invocation inv) { inv.responder.answer(base::fail(failures.at(next++))); }});
  ASSERT_TRUE(server.start().has_value());
  std::string url = server.open_page("main", "/index.html");
  std::string token = url.substr(url.find("#token=") + 7);
  token.resize(token.find('&'));
  httplib::Client client("127.0.0.1", server.port());
  std::vector<json> answers;
  for (std::size_t i = 0; i < failures.size(); ++i) {
    auto res = client.Post("/ipc/invoke", {{"X-Vantlecor-Window-Token", token}}, R"({"cmd":"x"})", "application/json");
    ASSERT_TRUE(res);
    answers.push_back(json::parse(res->body));
  }
  EXPECT_EQ(answers[0], json::parse(R"({"error":{"kind":"rejected","message":"Session expired"}})"));
  EXPECT_EQ(answers[1], json({{"error", "[1,2]"}}));
  EXPECT_EQ(answers[2], json({{"error", "parse error at byte 3"}}));
  EXPECT_EQ(answers[3], json({{"error", R"(refresh failed: {"kind":"network"})"}}));
  EXPECT_EQ(answers[4], json({{"error", "plain failure"}}));
  server.stop();
}

TEST(HeadlessShell, CloseRequestsGoThroughTheListener) {
  struct Pages : PageHost {
    std::vector<std::string> closed;
    std::string open_page(std::string_view label, std::string_view) override { return std::string(label); }
    void close_page(std::string_view label) override { closed.emplace_back(label); }
    void push_event(std::string_view, std::string_view, const std::string&) override {}
  } pages;
  HeadlessShell shell(pages);
  ASSERT_TRUE(shell.create_window({.label = "main", .width = 300, .height = 200, .min_width = 800, .min_height = 600}));
  EXPECT_FALSE(shell.create_window({.label = "main"}).has_value());
  EXPECT_EQ(shell.window("main")->width, 800);
  shell.set_window_listener([&](std::string_view label, platform::WindowEvent e) {
    if (e == platform::WindowEvent::CloseRequested) (void)shell.hide(label);
    return true;
  });
  shell.request_close("main");
  ASSERT_TRUE(shell.window("main").has_value());
  EXPECT_FALSE(shell.window("main")->visible);
  shell.set_window_listener({});
  shell.request_close("main");
  EXPECT_FALSE(shell.window("main").has_value());
  EXPECT_EQ(pages.closed, std::vector<std::string>{"main"});
}

// A page's call that arrives once the loop has ended (the program is exiting) is answered at
// once, so no connection waits for work nothing will run and the server stops.
TEST(HeadlessShell, ACallAfterTheLoopEndedIsAnsweredAndTheServerStops) {
  HeadlessShell* shell_ptr = nullptr;
  Facilities facilities;
  UiServer server({.assets = &embedded_assets(), .invoke = [&](Invocation inv) {
                     route_invocation(*shell_ptr, facilities, std::move(inv),
                                      [](Invocation i) { i.responder.answer(json("ran")); });
                   }});
  HeadlessShell shell(server);
  shell_ptr = &shell;
  ASSERT_TRUE(server.start().has_value());
  std::string url = server.open_page("main", "/index.html");
  std::string token = url.substr(url.find("#token=") + 7);
  token.resize(token.find('&'));
  shell.request_exit(0);
  EXPECT_EQ(shell.run(), 0);

  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(5, 0);
  auto res = client.Post("/ipc/invoke", {{"X-Vantlecor-Window-Token", token}}, R"({"cmd":"cloud_auth_status"})",
                         "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(json::parse(res->body), json({{"error", "join error: task for command cloud_auth_status was cancelled"}}));
  server.stop();
}

// The window pages' port is the program's alone: another socket of the same account cannot bind
// beside it and take a share of the connections (and the window tokens they carry).
TEST(UiServerPort, NoOtherSocketCanBindBesideIt) {
  UiServer server({.assets = &embedded_assets(), .invoke = [](Invocation) {}});
  ASSERT_TRUE(server.start().has_value());
  EXPECT_EQ(test::bind_beside(server.port()), EADDRINUSE);
  server.stop();
}

// A run pointed at another allowed cloud names it in its pages' addresses, before the token.
TEST(PageAddress, NamesTheCloudOverrideWhenThereIsOne) {
  struct Reset {
    ~Reset() { config::clear_api_base_url_override(); }
  } reset;
  UiServer server({.assets = &embedded_assets(), .invoke = [](Invocation) {}});
  ASSERT_TRUE(server.start().has_value());
  EXPECT_EQ(server.open_page("main", "/index.html").find("cloud="), std::string::npos);
  ASSERT_TRUE(config::set_api_base_url_override("http://localhost:5000"));
  const std::string url = server.open_page("main", "/index.html");
  EXPECT_TRUE(url.starts_with(server.origin() + "/index.html?label=main&cloud=http://localhost:5000#token=")) << url;
  server.stop();
}

}  // namespace
}  // namespace vantlecor::shell
