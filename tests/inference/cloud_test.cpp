// The cloud calls' failure record, transport failures as the user reads them, and the limits
// lookup against a loopback cloud.
#include <gtest/gtest.h>

#include "config/cloud_ai.h"
#include "inference/cloud.h"
#include "net/http_client.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"

namespace vantlecor::inference {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kUnreachable =
    "Couldn't reach Vantlecor. Check your connection — or, if you're running a local API, make sure it's started.";
constexpr std::string_view kTooSlow = "Vantlecor took too long to respond. Please try again.";

class CloudAiOn : public ::testing::Test {
 protected:
  CloudAiOn() { config::CLOUD_AI_ENABLED = true; }
  ~CloudAiOn() override { config::CLOUD_AI_ENABLED = false; }
  static CloudCallOptions direct(std::chrono::milliseconds timeout = 15s) {
    return {timeout, [](std::string_view requested) { return std::string(requested); }};
  }
};

std::optional<CloudError> failure_of(const base::Result<CloudInferenceLimits>& result) {
  return result ? std::nullopt : cloud_error_of(result.error());
}

TEST(CloudTranscribeReader, DefaultsForWhatIsMissingRefusalsForWhatIsWrong) {
  using Segments = std::vector<CloudTranscribeSegment>;
  const struct {
    std::string_view body;
    std::optional<CloudTranscribeResponse> read;  // none: unusable
  } cases[] = {
      {R"({"text":"hi"})", CloudTranscribeResponse{"hi", {}}},
      {R"({"text":"hi","segments":[],"language":"en"})", CloudTranscribeResponse{"hi", {}}},
      {R"( {"segments":[{"text":"a","startMs":0,"endMs":1500},{"extra":1}],"text":"a b"} )",
       CloudTranscribeResponse{"a b", Segments{{"a", 0, 1500}, {"", 0, 0}}}},
      {R"({"text":"x","segments":[{"startMs":18446744073709551615}]})",
       CloudTranscribeResponse{"x", Segments{{"", 18446744073709551615u, 0}}}},
      {R"({"segments":[]})", std::nullopt},
      {R"({"text":null})", std::nullopt},
      {R"({"text":"x","segments":null})", std::nullopt},
      {R"({"text":"x","segments":{}})", std::nullopt},
      {R"({"text":"x","segments":["a"]})", std::nullopt},
      {R"({"text":"x","segments":[{"startMs":-1}]})", std::nullopt},
      {R"({"text":"x","segments":[{"endMs":1.5}]})", std::nullopt},
      {R"({"text":"x","segments":[{"endMs":18446744073709551616}]})", std::nullopt},
      {R"({"text":"x","segments":[{"text":7}]})", std::nullopt},
      {R"({"text":"x","segments":[{"text":"a","text":"b"}]})", std::nullopt},
      {R"({"text":"x","text":"y"})", std::nullopt},
      {R"({"text":"x"} {})", std::nullopt},
      {R"(["text"])", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = parse_transcribe_response(c.body);
    if (c.read) {
      ASSERT_TRUE(read) << c.body << ": " << read.error().message;
      EXPECT_EQ(*read, *c.read) << c.body;
    } else {
      EXPECT_FALSE(read) << c.body;
    }
  }
}

TEST(CloudErrorValue, KindAndMessageComeBackUnchanged) {
  const base::Error error = cloud_error(CloudErrorKind::TooLarge, "too big");
  EXPECT_EQ(error.message, "too big");
  EXPECT_EQ(cloud_error_of(error), (CloudError{CloudErrorKind::TooLarge, "too big"}));
  EXPECT_EQ(cloud_error_of(base::Error::wrap("outer", base::Error("x"))), std::nullopt);
  EXPECT_EQ(cloud_error_of(base::Error("plain")), std::nullopt);
}

TEST_F(CloudAiOn, TransportFailuresReadAsTheUserShouldSeeThem) {
  // Nothing listening, and a server that never answers within a short limit.
  const auto unreachable =
      fetch_inference_limits("http://127.0.0.1:" + std::to_string(test::unused_loopback_port()), "tok", direct());
  EXPECT_EQ(failure_of(unreachable), (CloudError{CloudErrorKind::Offline, std::string(kUnreachable)}));
  test::SilentListener silent;
  const auto slow = fetch_inference_limits(silent.url(), "tok", direct(300ms));
  EXPECT_EQ(failure_of(slow), (CloudError{CloudErrorKind::Offline, std::string(kTooSlow)}));

  // The other rules, from the client's own error kinds.
  struct Case {
    base::Error error;
    CloudError expected;
  };
  const std::vector<Case> cases = {
      {base::Error("error sending request for url (u)", base::kHttpRequestError),
       {CloudErrorKind::Offline, "Couldn't send the chat request to Vantlecor."}},
      {base::Error("request or response body error for url (u)", base::kHttpBodyError),
       {CloudErrorKind::Other, "Got an unexpected response from Vantlecor (chat)."}},
      {base::Error::wrap("builder error", base::Error("no TLS")),
       {CloudErrorKind::Other, "Vantlecor chat failed: builder error: no TLS"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.message);
    EXPECT_EQ(cloud_error_of(cloud_transport_error("chat", c.error)), c.expected);
  }
}

TEST_F(CloudAiOn, TheLimitsLookup) {
  test::LoopbackServer cloud;
  int status = 200;
  std::string body = R"({"maxContentChars":80000,"maxMessages":40,"plan":"pro"})";
  cloud.handle("GET", "/api/inference/limits", [&](const auto&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, "application/json");
  });
  auto limits = fetch_inference_limits(cloud.url("") + "//", "tok", direct());
  ASSERT_TRUE(limits) << limits.error().chain();
  EXPECT_EQ(*limits, (CloudInferenceLimits{80000, 40}));
  ASSERT_EQ(cloud.requests().size(), 1u);
  EXPECT_EQ(cloud.requests()[0].target, "/api/inference/limits");
  EXPECT_EQ(cloud.requests()[0].header("Authorization"), "Bearer tok");

  for (const std::string bad :
       {R"({"maxContentChars":1})", R"({"maxContentChars":1,"maxMessages":-1})",
        R"({"maxContentChars":1,"maxMessages":2.5})", R"({"maxContentChars":1,"maxMessages":2} x)",
        R"({"maxContentChars":1,"maxContentChars":1,"maxMessages":2})"}) {
    SCOPED_TRACE(bad);
    body = bad;
    EXPECT_EQ(failure_of(fetch_inference_limits(cloud.url(""), "tok", direct())),
              (CloudError{CloudErrorKind::Other, "Got an unexpected response from Vantlecor (limits parse)."}));
  }
  for (int refused : {401, 500}) {
    SCOPED_TRACE(refused);
    status = refused;
    test::LogCapture logs;
    const auto answer = fetch_inference_limits(cloud.url(""), "tok", direct());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "Couldn't load the cloud limits — please try again.");
    EXPECT_EQ(cloud_error_of(answer.error()), std::nullopt);
    const auto warning = logs.find("inference limits lookup returned a non-success status");
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->fields.at("status"), std::to_string(refused));
  }
}

TEST(CloudAiOff, NothingIsSent) {
  test::LoopbackServer cloud;
  config::CLOUD_AI_ENABLED = false;
  const auto answer =
      fetch_inference_limits(cloud.url(""), "tok", {15s, [](std::string_view r) { return std::string(r); }});
  EXPECT_EQ(failure_of(answer), (CloudError{CloudErrorKind::Disabled, std::string(kCloudDisabledMessage)}));
  EXPECT_TRUE(cloud.requests().empty());
}

}  // namespace
}  // namespace vantlecor::inference
