#include <gtest/gtest.h>

#include <fstream>

#include "bridge_fixture.h"
#include "forward.h"
#include "platform/credential_store.h"
#include "platform/file_credential_store.h"

namespace vantlecor::bridge {
namespace {

std::string tool_error(std::string_view id, std::string_view sentence) {
  return fmt::format(
      R"({{"id":{},"jsonrpc":"2.0","result":{{"content":[{{"text":"{}","type":"text"}}],"isError":true}}}})", id,
      sentence);
}

const std::string kCall = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"search"}})";
const std::string kNotify = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

TEST_F(BridgeTest, RejectedStatusesGetTheirSentenceAndOneLogLine) {
  struct Case {
    int status;
    std::string log;
    std::string_view sentence;
  } cases[] = {
      {401, "401 Unauthorized", kRefusedSentence},
      {429, "429 Too Many Requests", kRateLimitedSentence},
      {503, "503 Service Unavailable", kNotSignedInSentence},
      {500, "500 Internal Server Error", kNotRunningSentence},
      {403, "403 Forbidden", kNotRunningSentence},
      {599, "599 <unknown status code>", kNotRunningSentence},
  };
  for (const auto& c : cases) {
    answer_with(c.status, "");
    auto r = run(kCall + "\n" + kNotify + "\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, tool_error("1", c.sentence) + "\n") << c.status;
    const std::string line = "[vantlecor-mcp] endpoint returned " + c.log + "\n";
    EXPECT_EQ(r.err, line + line) << c.status;  // the notification is logged too, never answered
  }
}

TEST_F(BridgeTest, SuccessfulRepliesAreRewrittenCompactAndSorted) {
  answer_with(200, "{\n  \"result\" : {\"z\":1, \"a\":\"\xE2\x86\x92\\n\"},\n  \"jsonrpc\": \"2.0\", \"id\": 1 }\r\n");
  auto r = run(kCall + "\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"a\":\"\xE2\x86\x92\\n\",\"z\":1}}\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(BridgeTest, BodiesThatAreEmptyOrNotJsonOrNotUtf8) {
  struct Case {
    int status;
    std::string body;
    std::string out;
    std::string err_prefix;
  } cases[] = {
      {200, "", "", ""},
      {202, "", "", ""},
      {200, " \r\n\t", "", ""},
      {200, "not json", tool_error("1", kNotRunningSentence) + "\n", "[vantlecor-mcp] unparseable response: "},
      {200,
       "{\"id\":1,\"result\":\"a\xFF"
       "b\"}",
       "{\"id\":1,\"result\":\"a\xEF\xBF\xBD"
       "b\"}\n",
       ""},
  };
  for (const auto& c : cases) {
    answer_with(c.status, c.body);
    auto r = run(kCall + "\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out) << c.body;
    if (c.err_prefix.empty())
      EXPECT_EQ(r.err, "") << c.body;
    else
      EXPECT_TRUE(r.err.starts_with(c.err_prefix) && r.err.ends_with(" at line 1 column 2\n")) << r.err;
  }
}

TEST_F(BridgeTest, RequestCarriesTokenJsonTypeAndSortedCompactBody) {
  answer_as_vault();
  auto r = run("{\"method\":\"ping\",\"jsonrpc\":\"2.0\",\"id\":7,\"params\":{\"b\":1,\"a\":2}}\n");
  EXPECT_EQ(r.out, R"({"id":7,"jsonrpc":"2.0","result":{"echo":"ping"}})"
                   "\n");
  auto requests = endpoint_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& rq = requests[0];
  EXPECT_EQ(rq.method, "POST");
  EXPECT_EQ(rq.target, "/mcp");
  EXPECT_EQ(rq.header("Authorization"), "Bearer tok-123");
  EXPECT_EQ(rq.header("Content-Type"), "application/json");
  EXPECT_EQ(rq.header("Accept"), "*/*");
  EXPECT_FALSE(rq.has_header("User-Agent"));
  EXPECT_FALSE(rq.has_header("Accept-Encoding"));
  EXPECT_EQ(rq.body, R"({"id":7,"jsonrpc":"2.0","method":"ping","params":{"a":2,"b":1}})");
}

TEST_F(BridgeTest, ConsecutiveMessagesShareOneConnection) {
  answer_as_vault();
  test::Subprocess bridge(request());
  for (int id = 1; id <= 3; ++id) {
    bridge.write(fmt::format("{{\"id\":{},\"method\":\"ping\"}}\n", id));
    EXPECT_EQ(bridge.read_line(), fmt::format(R"({{"id":{},"jsonrpc":"2.0","result":{{"echo":"ping"}}}})", id));
  }
  EXPECT_EQ(bridge.finish().status, 0);
  auto requests = endpoint_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].remote_port, requests[2].remote_port);
}

TEST_F(BridgeTest, UnreachableEndpointIsAnsweredLocally) {
  const int port = test::unused_loopback_port();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
  auto r = run(R"({"id":1,"method":"ping"})"
               "\n"
               R"({"id":2,"method":"tools/list"})"
               "\n"
               R"({"id":3,"method":"initialize"})"
               "\n" +
                   kNotify + "\n",
               {"--endpoint", url});
  EXPECT_EQ(r.status, 0);
  // Replies leave as the exchanges end; compare them as a set.
  std::multiset<std::string> lines;
  std::istringstream out(r.out);
  for (std::string l; std::getline(out, l);) lines.insert(l);
  EXPECT_EQ(
      lines,
      (std::multiset<std::string>{
          R"({"id":1,"jsonrpc":"2.0","result":{}})", R"({"id":2,"jsonrpc":"2.0","result":{"tools":[]}})",
          R"({"id":3,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18","serverInfo":{"name":"Vantlecor Vault MCP","version":"0.1.0"}}})"}));
  const std::string line = "[vantlecor-mcp] " + url + " unreachable: error sending request for url (" + url + ")\n";
  EXPECT_EQ(r.err, line + line + line + line);
}

TEST_F(BridgeTest, WithoutTokenNothingIsSentAndTheSetupSentenceComesBack) {
  answer_as_vault();
  auto s = request();
  s.env["VANTLECOR_MCP_TOKEN"] = " \t\xC2\xA0";
  auto r = test::run_subprocess(s, kCall + "\n" + kNotify + "\n" +
                                       R"({"id":2,"method":"initialize"})"
                                       "\n");
  EXPECT_EQ(r.err, kNoTokenLine);
  EXPECT_EQ(
      r.out,
      tool_error("1", kNoTokenSentence) + "\n" +
          R"({"id":2,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18","serverInfo":{"name":"Vantlecor Vault MCP","version":"0.1.0"}}})"
          "\n");
  EXPECT_TRUE(endpoint_.requests().empty());
}

TEST_F(BridgeTest, TokenWithALineBreakIsNeverSent) {
  answer_as_vault();
  auto s = request();
  s.env["VANTLECOR_MCP_TOKEN"] = "abc\r\nX-Injected: 1";
  auto r = test::run_subprocess(s, kCall + "\n");
  EXPECT_EQ(r.err, "[vantlecor-mcp] VANTLECOR_MCP_TOKEN contains a line break and is not used\n" + kNoTokenLine);
  EXPECT_EQ(r.out, tool_error("1", kNoTokenSentence) + "\n");
  EXPECT_TRUE(endpoint_.requests().empty());
}

TEST_F(BridgeTest, ClientTokenComesFromTheCredentialStore) {
  answer_as_vault();
  auto store = platform::make_file_credential_store(platform::file_credential_dir(cache_dir()));
  ASSERT_TRUE(store->set("VantlecorDesktop", "mcp-token-conn-1", platform::secret_from_text("tok-stored")));
  ASSERT_TRUE(store->set("Dev", "mcp-token-conn-1", platform::secret_from_text("tok-dev")));
  const std::string ping = R"({"id":1,"method":"ping"})"
                           "\n";
  EXPECT_EQ(run(ping, {"--client", "conn-1"}).err, "");
  EXPECT_EQ(run(ping, {"--client", "conn-1", "--service", "Dev"}).err, "");
  auto missing = run(ping, {"--client", "conn-2"});
  EXPECT_EQ(
      missing.err,
      "[vantlecor-mcp] no credential for client 'conn-2': No matching entry found in secure storage\n" + kNoTokenLine);
  EXPECT_EQ(missing.out, R"({"id":1,"jsonrpc":"2.0","result":{}})"
                         "\n");
  auto requests = endpoint_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-stored");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok-dev");
}

TEST_F(BridgeTest, SlowAnswersDelayNeitherLaterMessagesNorTheLastReply) {
  Gate gate;
  endpoint_.handle("POST", "/mcp", [&](const httplib::Request& req, httplib::Response& res) {
    auto msg = nlohmann::json::parse(req.body);
    if (msg["id"] == 1) gate.wait();
    res.set_content(nlohmann::json{{"id", msg["id"]}, {"jsonrpc", "2.0"}, {"result", nlohmann::json::object()}}.dump(),
                    "application/json");
  });
  test::Subprocess bridge(request());
  bridge.write(R"({"id":1,"method":"tools/call"})"
               "\n"
               R"({"id":2,"method":"ping"})"
               "\n");
  EXPECT_EQ(bridge.read_line(), R"({"id":2,"jsonrpc":"2.0","result":{}})");
  bridge.close_stdin();  // input ends while request 1 is still waiting
  ASSERT_TRUE(endpoint_.wait_for_requests(2));
  gate.open();
  auto r = bridge.finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, R"({"id":1,"jsonrpc":"2.0","result":{}})"
                   "\n");
}

TEST_F(BridgeTest, RedirectsNeverCarryTheTokenToAnotherOrigin) {
  test::LoopbackServer elsewhere;
  elsewhere.handle("POST", "/mcp", [](const httplib::Request&, httplib::Response& res) { res.status = 401; });
  endpoint_.handle("POST", "/mcp", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", elsewhere.url("/mcp"));
  });
  auto r = run(kCall + "\n");
  EXPECT_EQ(r.out, tool_error("1", kRefusedSentence) + "\n");
  EXPECT_EQ(r.err, "[vantlecor-mcp] endpoint returned 401 Unauthorized\n");
  auto forwarded = elsewhere.requests();
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_FALSE(forwarded[0].has_header("Authorization"));
  EXPECT_EQ(forwarded[0].header("Referer"), endpoint_url());
}

TEST_F(BridgeTest, EndlessRedirectsFailAfterTen) {
  endpoint_.handle("POST", "/mcp", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", endpoint_url());
  });
  auto r = run(kCall + "\n");
  EXPECT_EQ(r.out, tool_error("1", kNotRunningSentence) + "\n");
  EXPECT_EQ(r.err, "[vantlecor-mcp] " + endpoint_url() + " unreachable: error following redirect for url (" +
                       endpoint_url() + ")\n");
  EXPECT_EQ(endpoint_.requests().size(), 11u);
}

TEST_F(BridgeTest, EnvironmentProxyIsNeverUsedForTheLoopbackEndpoint) {
  answer_as_vault();
  test::LoopbackServer proxy;
  auto s = request();
  s.env["HTTP_PROXY"] = proxy.url("");
  s.env["ALL_PROXY"] = proxy.url("");
  auto r = test::run_subprocess(s, R"({"id":1,"method":"ping"})"
                                   "\n");
  EXPECT_EQ(r.out, R"({"id":1,"jsonrpc":"2.0","result":{"echo":"ping"}})"
                   "\n");
  EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(BridgeTest, RepliesLeaveInTheOrderTheyBecomeReady) {
  Gate first;
  endpoint_.handle("POST", "/mcp", [&](const httplib::Request& req, httplib::Response& res) {
    auto msg = nlohmann::json::parse(req.body);
    if (msg["id"] == "a") first.wait();
    res.set_content(nlohmann::json{{"id", msg["id"]}, {"jsonrpc", "2.0"}, {"result", 0}}.dump(), "application/json");
  });
  test::Subprocess bridge(request());
  bridge.write(R"({"id":"a","method":"x"})"
               "\n"
               R"({"id":"b","method":"x"})"
               "\n");
  EXPECT_EQ(bridge.read_line(), R"({"id":"b","jsonrpc":"2.0","result":0})");
  first.open();
  EXPECT_EQ(bridge.read_line(), R"({"id":"a","jsonrpc":"2.0","result":0})");
  EXPECT_EQ(bridge.finish().status, 0);
}

TEST_F(BridgeTest, InputLinesBlankUnparseableAndInvalidUtf8) {
  answer_as_vault();
  std::string input = std::string("\n\r\n \t \n\xC2\xA0\n") +
                      R"({"id":1,"method":"ping"})"
                      "\n" +
                      "{} {}\n" + "\xC2\xA0{}\n" +
                      R"({"id":2,"method":"ping"})"
                      "\n" +
                      "\xFF\n" +
                      R"({"id":3,"method":"ping"})"
                      "\n";
  auto r = run(input);
  EXPECT_EQ(r.status, 0);
  std::multiset<std::string> lines;
  std::istringstream out(r.out);
  for (std::string l; std::getline(out, l);) lines.insert(l);
  EXPECT_EQ(lines, (std::multiset<std::string>{R"({"id":1,"jsonrpc":"2.0","result":{"echo":"ping"}})",
                                               R"({"id":2,"jsonrpc":"2.0","result":{"echo":"ping"}})"}));
  std::istringstream err(r.err);
  std::vector<std::string> notes;
  for (std::string l; std::getline(err, l);) notes.push_back(l);
  ASSERT_EQ(notes.size(), 3u) << r.err;
  EXPECT_EQ(notes[0], "[vantlecor-mcp] ignoring unparseable message: trailing characters at line 1 column 4");
  EXPECT_TRUE(notes[1].starts_with("[vantlecor-mcp] ignoring unparseable message: ")) << notes[1];
  EXPECT_EQ(notes[2], "[vantlecor-mcp] stdin failed: stream did not contain valid UTF-8");
}

TEST_F(BridgeTest, ClosedOutputStopsRepliesButNotTheBridge) {
  answer_as_vault();
  auto s = request();
  s.stdout_closed = true;
  test::Subprocess bridge(s);
  for (int id = 1; id <= 5; ++id) bridge.write(fmt::format("{{\"id\":{},\"method\":\"ping\"}}\n", id));
  // Every message still reaches the endpoint although no reply can be written.
  EXPECT_TRUE(endpoint_.wait_for_requests(5));
  auto r = bridge.finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(BridgeTest, ToolsListResultIsRememberedAcrossRuns) {
  endpoint_.handle("POST", "/mcp", [](const httplib::Request& req, httplib::Response& res) {
    auto msg = nlohmann::json::parse(req.body);
    res.set_content(
        R"({"id":)" + msg["id"].dump() + R"(,"jsonrpc":"2.0","result":{"tools":[{"name":"search"}],"extra":true}})",
        "application/json");
  });
  auto first = run(R"({"id":1,"method":"tools/list"})"
                   "\n");
  EXPECT_EQ(first.out, R"({"id":1,"jsonrpc":"2.0","result":{"extra":true,"tools":[{"name":"search"}]}})"
                       "\n");
  std::ifstream in(cache_file());
  std::string stored((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(stored, R"({"extra":true,"tools":[{"name":"search"}]})");

  endpoint_.stop();
  auto second = run(R"({"id":2,"method":"tools/list"})"
                    "\n");
  EXPECT_EQ(second.out, R"({"id":2,"jsonrpc":"2.0","result":{"extra":true,"tools":[{"name":"search"}]}})"
                        "\n");
}

}  // namespace
}  // namespace vantlecor::bridge
