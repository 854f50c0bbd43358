// The cloud feed retrievers against a loopback stand-in of the service that records each
// request: the feed address with its query, the session token as sent, and every failure
// turned into an empty list with its warning (never the token in a log line).
#include "retrieval/cloud.h"

#include <gtest/gtest.h>

#include "config/cloud_address.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"

namespace vantlecor::retrieval {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kFeedLogTarget = "vantlecor_desktop_lib::retrieval::cloud";
constexpr std::string_view kFeedToken = "header.payload-secret.signature";
constexpr std::string_view kFeedTwoItems =
    R"({"items":[{"id":"a","receivedAt":"2026-01-05T10:00:00Z","subject":"Budget","senderDisplayName":"Ann",)"
    R"("channelName":"Slack","interruptionLevel":"Urgent"},{"id":"b","receivedAt":"2026-01-05T09:00:00Z"}]})";

test::ScriptedResponse feed_answer(int status, std::string body) {
  test::ScriptedResponse r;
  r.status = status;
  r.length = body.size();
  r.pieces = {{std::move(body)}};
  return r;
}

class CloudFeedRetrievers : public ::testing::Test {
 protected:
  CloudFeedRetrievers() {
    access.stored_jwt = [this] { return token; };
    access.call.resolve_base_url = [](std::string_view b) { return std::string(b); };
  }

  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.target);
    return out;
  }
  std::vector<test::CapturedEvent> own(const test::LogCapture& log) const {
    std::vector<test::CapturedEvent> out;
    for (const auto& e : log.events()) {
      if (e.target == kFeedLogTarget) out.push_back(e);
      for (const auto& [name, value] : e.fields) EXPECT_EQ(value.find("payload-secret"), std::string::npos) << name;
    }
    return out;
  }
  std::vector<RetrievalCandidate> inbox(std::string_view search = "budget", std::uint32_t limit = 25,
                                        std::optional<TimeWindow> window = std::nullopt) {
    auto got = retrieve_cloud_inbox(access, window, search, limit, server.url("/"), true);
    EXPECT_TRUE(got) << (got ? "" : got.error().chain());
    return got ? *got : std::vector<RetrievalCandidate>{};
  }
  std::vector<RetrievalCandidate> followups() {
    auto got = retrieve_cloud_followups(access, std::nullopt, 8, server.url(""), true);
    EXPECT_TRUE(got);
    return got ? *got : std::vector<RetrievalCandidate>{};
  }

  std::optional<std::string> token = std::string(kFeedToken);
  test::ScriptedResponse next = feed_answer(200, std::string(kFeedTwoItems));
  test::ScriptedHttpServer server{[this](const test::ScriptedRequest&) { return next; }};
  CloudFeedAccess access;
};

TEST(CloudFeedUrls, QueryKeysAndEncoding) {
  const std::string base = "https://api.vantlecor.app";
  struct Case {
    std::string url;
    std::string want;
  };
  const TimeWindow upper{.max_timestamp = "2026-01-05T10:00:00+00:00"};
  const TimeWindow both{"2026-01-05T00:00:00.5Z", "2026-01-06T00:00:00Z"};
  const std::vector<Case> cases = {
      {cloud_inbox_url(base + "/", std::nullopt, "budget review", 25, true),
       base + "/api/orvane/feed?pageSize=25&search=budget%20review&excludeNoise=true"},
      {cloud_inbox_url(base + "///", std::nullopt, "x", 0, false), base + "/api/orvane/feed?pageSize=1&search=x"},
      {cloud_inbox_url(base, std::nullopt, " \t ", 250, true),
       base + "/api/orvane/feed?pageSize=100&excludeNoise=true"},
      {cloud_inbox_url(base, upper, "", 100, false),
       base + "/api/orvane/feed?pageSize=100&dateTo=2026-01-05T10%3A00%3A00%2B00%3A00"},
      {cloud_inbox_url(base, both, " a&b=c/ü.~_- ", 3, false),
       base + "/api/orvane/feed?pageSize=3&search=%20a%26b%3Dc%2F%C3%BC.~_-%20"
              "&dateFrom=2026-01-05T00%3A00%3A00.5Z&dateTo=2026-01-06T00%3A00%3A00Z"},
      {cloud_followups_url(base + "/", std::nullopt, 8, true),
       base + "/api/orvane/feed?actionFilter=needsAttention&pageSize=8&excludeNoise=true"},
      {cloud_followups_url(base, upper, 0, false),
       base + "/api/orvane/feed?actionFilter=needsAttention&pageSize=1&dateTo=2026-01-05T10%3A00%3A00%2B00%3A00"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.url, c.want);
}

TEST_F(CloudFeedRetrievers, TheInboxSendsTheStoredTokenAndConvertsTheItems) {
  test::LogCapture log;
  const auto found = inbox("budget review", 250);
  ASSERT_EQ(found.size(), 2u);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/orvane/feed?pageSize=100&search=budget%20review&excludeNoise=true");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer " + std::string(kFeedToken));
  EXPECT_EQ(found[0].id, "a");
  EXPECT_EQ(found[0].source_type, "InboxItem");
  EXPECT_EQ(found[0].origin, "Ann via Slack");
  EXPECT_EQ(found[0].interruption_level, "Urgent");
  EXPECT_EQ(found[0].hits[0].retriever, "cloud-inbox");
  EXPECT_EQ(found[1].title, "(no subject)");
  EXPECT_TRUE(own(log).empty());
}

TEST_F(CloudFeedRetrievers, FollowupsAskForEightWithoutSearchAndRelabel) {
  const auto found = followups();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(targets(),
            (std::vector<std::string>{"/api/orvane/feed?actionFilter=needsAttention&pageSize=8&excludeNoise=true"}));
  for (const auto& c : found) {
    EXPECT_EQ(c.source_type, "Followup");
    ASSERT_EQ(c.hits.size(), 1u);
    EXPECT_EQ(c.hits[0].retriever, "cloud-followups");
  }
  EXPECT_EQ(found[1].hits[0].rank, 2u);
  EXPECT_FLOAT_EQ(found[1].score, 1.0f / 62.0f);
}

TEST_F(CloudFeedRetrievers, EveryFailureIsAnEmptyListWithItsWarning) {
  struct Case {
    test::ScriptedResponse reply;
    std::string inbox_warning;
    std::string followups_warning;
    std::string field;  // the warning's field and, when not empty, its value
    std::string value;
  };
  test::ScriptedResponse huge;
  huge.pieces = {{R"({"items":[)"}};
  for (int i = 0; i < 5000; ++i) huge.pieces.push_back({std::string(1000, ' ')});
  const std::vector<Case> cases = {
      {feed_answer(204, ""), "cloud inbox retriever: JSON parse failed", "cloud followups retriever: JSON parse failed",
       "error", ""},
      {feed_answer(401, R"({"error":"unauthorized"})"), "cloud inbox retriever: non-2xx response",
       "cloud followups retriever: non-2xx", "status", "401"},
      {feed_answer(503, ""), "cloud inbox retriever: non-2xx response", "cloud followups retriever: non-2xx", "status",
       "503"},
      {feed_answer(200, R"({"items":[{"id":"a"}]})"), "cloud inbox retriever: JSON parse failed",
       "cloud followups retriever: JSON parse failed", "error", "missing field `receivedAt`"},
      {feed_answer(200, std::string(kFeedTwoItems) + "\n{}"), "cloud inbox retriever: JSON parse failed",
       "cloud followups retriever: JSON parse failed", "error", "trailing characters after the reply"},
      {huge, "cloud inbox retriever: JSON parse failed", "cloud followups retriever: JSON parse failed", "error", ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    next = cases[i].reply;
    test::LogCapture log;
    EXPECT_TRUE(inbox().empty()) << i;
    EXPECT_TRUE(followups().empty()) << i;
    const auto events = own(log);
    ASSERT_EQ(events.size(), 2u) << i;
    EXPECT_EQ(events[0].level, log::Level::Warn);
    EXPECT_EQ(events[0].message, cases[i].inbox_warning) << i;
    EXPECT_EQ(events[1].message, cases[i].followups_warning) << i;
    ASSERT_TRUE(events[0].fields.contains(cases[i].field)) << i;
    if (!cases[i].value.empty()) {
      EXPECT_EQ(events[0].fields.at(cases[i].field), cases[i].value) << i;
    }
  }
}

TEST_F(CloudFeedRetrievers, ATimeOutIsANetworkError) {
  next.no_head = true;
  access.call.timeout = 200ms;
  test::LogCapture log;
  EXPECT_TRUE(inbox().empty());
  EXPECT_TRUE(followups().empty());
  const auto events = own(log);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, "cloud inbox retriever: network error");
  EXPECT_EQ(events[1].message, "cloud followups retriever: network error");
  EXPECT_TRUE(events[0].fields.contains("error"));
}

TEST_F(CloudFeedRetrievers, NotSignedInSendsNothing) {
  token.reset();
  test::LogCapture log;
  EXPECT_TRUE(inbox().empty());
  EXPECT_TRUE(followups().empty());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(own(log).empty());  // the inbox's line is at debug level
  access.stored_jwt = nullptr;
  EXPECT_TRUE(inbox().empty());
}

TEST_F(CloudFeedRetrievers, AClientThatCannotBeBuiltIsTheError) {
  access.call.make_client = [](std::chrono::milliseconds) -> base::Result<std::shared_ptr<net::HttpClient>> {
    return base::fail("no client");
  };
  test::LogCapture log;
  EXPECT_FALSE(retrieve_cloud_inbox(access, std::nullopt, "x", 5, server.url(""), true));
  EXPECT_FALSE(retrieve_cloud_followups(access, std::nullopt, 5, server.url(""), true));
  EXPECT_TRUE(own(log).empty());
}

TEST_F(CloudFeedRetrievers, AnAddressOffTheAllowlistIsNeverAsked) {
  // The program's own allowlist: the stand-in's port is not on it, so the built-in address is
  // used instead (here a loopback one nobody answers on).
  access.call.resolve_base_url = nullptr;
  ASSERT_TRUE(config::set_api_base_url_override("http://127.0.0.1:5173"));
  test::LogCapture log;
  EXPECT_TRUE(inbox().empty());
  config::clear_api_base_url_override();
  EXPECT_TRUE(server.requests().empty());
  (void)own(log);  // whatever went wrong there, the token is not in a log line
}

}  // namespace
}  // namespace vantlecor::retrieval
