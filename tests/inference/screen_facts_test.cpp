#include "inference/screen_facts.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "config/cloud_address.h"
#include "config/cloud_ai.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"

namespace vantlecor::inference {
namespace {

using intelligence::RelationshipTripleWire;

TEST(StripJsonCodeFence, RemovesOneFenceAroundModelOutput) {
  const std::pair<std::string, std::string> cases[] = {
      {"```json\n{\"a\":1}\n```", "{\"a\":1}"},
      {"  ```\n[1,2]\n```  ", "[1,2]"},
      {"  {\"a\":1}\n", "{\"a\":1}"},
      {"```", ""},
      {"[1]\n```", "[1]"},
      {"```JSON\n[1]\n```", "JSON\n[1]"},
      {"```json[1]``````", "[1]"},
      {"\u3000```json\n[]\n```\u00A0", "[]"},
  };
  for (const auto& [text, stripped] : cases) EXPECT_EQ(strip_json_code_fence(text), stripped) << text;
}

class ScreenFacts : public ::testing::Test {
 protected:
  ScreenFacts() { config::CLOUD_AI_ENABLED = true; }
  ~ScreenFacts() override { config::CLOUD_AI_ENABLED = false; }

  test::LoopbackServer cloud;
  test::LogCapture logs;

  CloudCallOptions options() {
    CloudCallOptions o{.timeout = kScreenExtractTimeout};
    o.resolve_base_url = [](std::string_view requested) { return std::string(requested); };
    return o;
  }
  void answer(int status, std::string body) {
    cloud.handle("POST", "/api/inference/screen-extract",
                 [status, body](const httplib::Request&, httplib::Response& res) {
                   res.status = status;
                   res.set_content(body, "application/json");
                 });
  }
  std::vector<RelationshipTripleWire> run(std::string_view text = "Ada works at Acme") {
    return extract_relationship_facts(cloud.url("/"), "tok-2", text, "Slack", options());
  }
  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (const auto& e : logs.events()) out.push_back(e.message);
    return out;
  }
};

TEST_F(ScreenFacts, ReadsTheFencedAnswerAsSentAndAsksInTheFixedForm) {
  answer(200,
         R"({"json":"```json\n[{\"subjectDisplayName\":\"Ada\",\"predicate\":\"works_at\",\"objectValue\":\"Acme\",)"
         R"(\"confidence\":0,\"validFrom\":null},{\"subjectDisplayName\":\"Bo\",\"predicate\":\"x\",)"
         R"(\"objectValue\":\"y\",\"confidence\":7.5,\"deadline\":\"friday\",\"validFrom\":\"2025\",\"z\":1}]\n```"})");
  EXPECT_EQ(run(), (std::vector<RelationshipTripleWire>{{"Ada", "works_at", "Acme", 0.0, std::nullopt, std::nullopt},
                                                        {"Bo", "x", "y", 7.5, "friday", "2025"}}));
  const auto requests = cloud.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/inference/screen-extract");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-2");
  EXPECT_EQ(requests[0].header("X-Vantlecor-Client"), "desktop");
  EXPECT_EQ(requests[0].body,
            R"({"snippet":"Ada works at Acme","detectorId":"relationship_fact","focusContext":{"appName":"Slack"}})");
  EXPECT_TRUE(warnings().empty());

  answer(200, R"({"json":"[]"})");
  EXPECT_TRUE(run().empty());
  EXPECT_TRUE(warnings().empty());
}

TEST_F(ScreenFacts, SendsOnlyRedactedTextCutToFourThousandUtf16Units) {
  answer(200, R"({"json":"[]"})");
  // 3999 units, then a character outside the basic plane (two units) that must not be split.
  std::string text = "Authorization: Bearer abcdefghijklmnopqrstuvwxyz.0123 ";
  text += std::string(3999 - text.size(), 'a') + "\U0001F600" + std::string(6000, 'b');
  run(text);
  const auto body = base::parse_json(cloud.requests().at(0).body);
  ASSERT_TRUE(body.has_value());
  const std::string snippet = (*body)["snippet"].get<std::string>();
  EXPECT_TRUE(snippet.starts_with("[REDACTED:BEARER] ")) << snippet.substr(0, 60);
  EXPECT_EQ(snippet.find("qrstuvwxyz"), std::string::npos);
  EXPECT_LE(base::utf16_length(snippet), 4000u);
  EXPECT_GE(base::utf16_length(snippet), 3990u);
  EXPECT_TRUE(base::is_valid_utf8(snippet));

  const std::string long_plain(10000, 'c');
  run(long_plain);
  EXPECT_EQ((*base::parse_json(cloud.requests().at(1).body))["snippet"].get<std::string>(), std::string(4000, 'c'));
  EXPECT_EQ(truncate_utf16_4000(std::string(3999, 'd') + "\U0001F600"), std::string(3999, 'd'));
}

TEST_F(ScreenFacts, EachFailureIsOneWarningAndNoFacts) {
  struct Case {
    int status;
    std::string body;
    std::string warning;
  };
  const Case cases[] = {
      {401, "session expired", "relationship-fact extract: non-2xx response"},
      {200, "[]", "relationship-fact extract: failed to deserialize response"},
      {200, R"({"other":"[]"})", "relationship-fact extract: failed to deserialize response"},
      {200, R"({"json":"[]","json":"[]"})", "relationship-fact extract: failed to deserialize response"},
      {200, R"({"json":"{}"})", "relationship-fact extract: triples JSON parse failed"},
      {200, R"({"json":"[{\"subjectDisplayName\":\"A\",\"predicate\":\"p\",\"objectValue\":\"o\"}]"})",
       "relationship-fact extract: triples JSON parse failed"},
      {200, R"({"json":"[] trailing"})", "relationship-fact extract: triples JSON parse failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    test::LogCapture local;
    answer(c.status, c.body);
    EXPECT_TRUE(run().empty());
    ASSERT_EQ(local.messages(), std::vector<std::string>{c.warning});
    EXPECT_EQ(local.events()[0].level, log::Level::Warn);
    if (c.status == 401) {
      EXPECT_EQ(local.events()[0].fields.at("status"), "401");
      EXPECT_EQ(local.events()[0].fields.at("body"), "session expired");
    }
  }

  // An unparsable answer's preview stops before a character that crosses byte 256.
  test::LogCapture preview;
  answer(200, R"({"json":")" + std::string(255, 'x') + "\u00E9" + R"("})");
  EXPECT_TRUE(run().empty());
  EXPECT_EQ(preview.find("relationship-fact extract: triples JSON parse failed")->fields.at("raw"),
            std::string(255, 'x'));

  test::LogCapture transport;
  EXPECT_TRUE(extract_relationship_facts("http://127.0.0.1:1", "tok", "text", "App", options()).empty());
  EXPECT_EQ(transport.messages(), std::vector<std::string>{"relationship-fact extract: HTTP request failed"});

  test::LogCapture no_client;
  CloudCallOptions broken = options();
  broken.make_client = [](std::chrono::milliseconds) -> base::Result<std::shared_ptr<net::HttpClient>> {
    return base::fail("no client");
  };
  EXPECT_TRUE(extract_relationship_facts(cloud.url("/"), "tok", "text", "App", broken).empty());
  EXPECT_EQ(no_client.messages(), std::vector<std::string>{"relationship-fact extract: HTTP client build failed"});
}

TEST_F(ScreenFacts, SendsNothingWithCloudAiOffOrToAnAddressOffTheList) {
  answer(200, R"({"json":"[]"})");
  config::CLOUD_AI_ENABLED = false;
  EXPECT_TRUE(run().empty());
  EXPECT_TRUE(cloud.requests().empty());
  EXPECT_TRUE(logs.events().empty());

  config::CLOUD_AI_ENABLED = true;
  ASSERT_TRUE(config::set_api_base_url_override("http://127.0.0.1:5173"));
  CloudCallOptions program{.timeout = std::chrono::milliseconds(2000)};  // the program's allowlist
  extract_relationship_facts(cloud.url("/"), "secret-token", "text", "App", program);
  config::clear_api_base_url_override();
  EXPECT_TRUE(cloud.requests().empty());
}

}  // namespace
}  // namespace vantlecor::inference
