#include "inference/triple_relay.h"

#include <gtest/gtest.h>

#include "config/cloud_address.h"
#include "net/cloud_request.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"

namespace vantlecor::inference {
namespace {

using intelligence::TripleInput;

ExtractionMessage relay_message() {
  return ExtractionMessage{.message_id = "m-1",
                           .sender_name = "Ada",
                           .sender_email = "ada@example.com",
                           .subject = "Hello",
                           .body_text = "Body",
                           .received_at = "2026-03-01T08:00:00Z",
                           .channel = "email",
                           .message_type = std::nullopt};
}

CloudCallOptions relay_as_given() {
  CloudCallOptions o;
  o.resolve_base_url = [](std::string_view requested) { return std::string(requested); };
  return o;
}

class TripleRelay : public ::testing::Test {
 protected:
  test::LoopbackServer cloud;
  test::LogCapture logs;

  void answer(int status, std::string body) {
    cloud.handle("POST", "/api/intelligence/extract-triples",
                 [status, body](const httplib::Request&, httplib::Response& res) {
                   res.status = status;
                   if (!body.empty()) res.set_content(body, "application/json");
                 });
  }
  std::vector<TripleInput> run(std::string base = {}, ExtractionMessage m = relay_message()) {
    auto client = net::cloud_client(kTripleRelayTimeout);
    EXPECT_TRUE(client.has_value());
    CloudTripleRelay relay(base.empty() ? cloud.url("") : std::move(base), "tok-1", *client, relay_as_given());
    EXPECT_FALSE(relay.is_local());
    return relay.extract(m);
  }
  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (const auto& e : logs.events())
      if (e.target == kTripleRelayTarget) out.push_back(e.message);
    return out;
  }
};

TEST_F(TripleRelay, SendsTheMessageUnderTheSessionToOneAddressWithTheKeysInOrder) {
  answer(200, R"({"triples":[]})");
  EXPECT_TRUE(run(cloud.url("") + "///").empty());
  const auto requests = cloud.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/intelligence/extract-triples");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(requests[0].header("X-Vantlecor-Client"), "desktop");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body,
            R"({"messageId":"m-1","senderName":"Ada","senderEmail":"ada@example.com","subject":"Hello",)"
            R"("bodyText":"Body","receivedAt":"2026-03-01T08:00:00Z","channel":"email","messageType":null})");
  EXPECT_TRUE(warnings().empty());
}

TEST_F(TripleRelay, RedactsTheSenderNameSubjectAndBodyBeforeSending) {
  answer(200, R"({"triples":[]})");
  auto m = relay_message();
  m.sender_name = "Ada password: hunter2hunter2";
  m.subject = "api_key=abcdefghijklmnop1234";
  m.body_text = "Authorization: Bearer abcdefghijklmnopqrstuvwxyz.0123\n" + std::string(200, 'x');
  m.message_type = "reply";
  run({}, m);
  const auto body = cloud.requests().at(0).body;
  EXPECT_EQ(body.find("hunter2hunter2"), std::string::npos) << body;
  EXPECT_EQ(body.find("abcdefghijklmnop1234"), std::string::npos) << body;
  EXPECT_EQ(body.find("qrstuvwxyz.0123"), std::string::npos) << body;
  EXPECT_NE(body.find("[REDACTED:"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("messageType":"reply")"), std::string::npos);
}

TEST_F(TripleRelay, ConvertsRowsInOrderAndTellsEachFailure) {
  answer(200, R"({"other":1,"triples":[
      {"subjectDisplayName":"Ada","predicate":"works_at","objectValue":"Acme","validFrom":"2025-01-01","deadline":"x",
       "confidence":1,"extra":[1]},
      {"subjectDisplayName":"","predicate":"likes","objectValue":"tea","validFrom":null,"confidence":0.1}]})");
  EXPECT_EQ(run(), (std::vector<TripleInput>{{"Ada", "works_at", "Acme", "2025-01-01", 1.0},
                                             {"", "likes", "tea", std::nullopt, 0.1}}));

  struct Case {
    int status;
    std::string body;
    std::string warning;  // empty: none
  };
  const std::string bad_json = "Triple extraction relay returned malformed JSON; dropping batch";
  const std::string non_success = "Triple extraction relay returned non-success; dropping batch";
  const Case cases[] = {
      {404, R"({"triples":[]})", non_success},
      {500, "", non_success},
      {401, "", non_success},
      {429, "", non_success},
      {204, "", bad_json},
      {200, "", bad_json},
      {200, "{}", bad_json},
      {200, R"({"triples":[]} x)", bad_json},
      {200, R"({"triples":[],"triples":[]})", bad_json},
      {200, R"({"triples":{}})", bad_json},
      {200, R"({"triples":[{"subjectDisplayName":"A","predicate":"p","objectValue":"o"}]})", bad_json},
      {200, R"({"triples":[{"subjectDisplayName":"A","predicate":"p","objectValue":"o","confidence":"0.9"}]})",
       bad_json},
      {200, R"({"triples":[{"subjectDisplayName":null,"predicate":"p","objectValue":"o","confidence":0.9}]})",
       bad_json},
      {200,
       R"({"triples":[{"subjectDisplayName":"A","subjectDisplayName":"B","predicate":"p","objectValue":"o","confidence":0.9}]})",
       bad_json},
      {200,
       R"({"triples":[{"subjectDisplayName":"A","predicate":"p","objectValue":"o","confidence":0.9,"validFrom":3}]})",
       bad_json},
      {200, R"({"triples":[]})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body + " / " + std::to_string(c.status));
    test::LogCapture local;
    answer(c.status, c.body);
    EXPECT_TRUE(run().empty());
    std::vector<std::string> got;
    for (const auto& e : local.events())
      if (e.target == kTripleRelayTarget) got.push_back(e.message);
    EXPECT_EQ(got, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    if (c.warning == non_success) {
      EXPECT_EQ(local.find(non_success)->fields.at("status"), std::to_string(c.status));
    }
    if (!c.warning.empty()) {
      EXPECT_EQ(local.find(c.warning)->fields.at("message_id"), "m-1");
    }
  }
}

TEST_F(TripleRelay, AFailedExchangeIsOneWarning) {
  auto client = net::cloud_client(kTripleRelayTimeout);
  ASSERT_TRUE(client.has_value());
  CloudTripleRelay relay("http://127.0.0.1:1", "tok", *client, relay_as_given());
  EXPECT_TRUE(relay.extract(relay_message()).empty());
  EXPECT_EQ(warnings(), (std::vector<std::string>{"Triple extraction relay request failed; dropping batch"}));
}

TEST(TripleRelayAllowlist, TheSessionGoesOnlyToAnAllowedAddress) {
  ASSERT_TRUE(config::set_api_base_url_override("http://127.0.0.1:5173"));
  test::LoopbackServer elsewhere;
  auto client = net::cloud_client(std::chrono::milliseconds(2000));
  ASSERT_TRUE(client.has_value());
  CloudTripleRelay relay(elsewhere.url(""), "secret-token", *client);  // the program's allowlist
  relay.extract(relay_message());
  config::clear_api_base_url_override();
  EXPECT_TRUE(elsewhere.requests().empty());
}

}  // namespace
}  // namespace vantlecor::inference
