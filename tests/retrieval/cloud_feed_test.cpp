// The cloud feed's reply: its strict reading (every document read whole or refused whole) and
// each item turned into a candidate.
#include "retrieval/cloud_feed.h"

#include <gtest/gtest.h>

namespace vantlecor::retrieval {
namespace {

float feed_rr(std::uint32_t rank) { return 1.0f / (static_cast<float>(rank) + 60.0f); }

TEST(CloudFeedReply, ReadsItemsWithOptionalMembersAndSkipsUnknownOnes) {
  const auto feed = parse_feed_response(R"({"total": 2, "items": [
      {"id": "a", "receivedAt": "2026-01-05T10:00:00Z", "subject": "Budget", "senderDisplayName": null,
       "extra": {"deep": [1, {"x": null}]}, "channelName": "Slack", "interruptionLevel": "Urgent",
       "senderIdentifier": "ann@example.com", "bodyPreview": "Numbers attached"},
      {"receivedAt": "", "id": "b"}], "next": null} )");
  ASSERT_TRUE(feed) << feed.error().message;
  ASSERT_EQ(feed->items.size(), 2u);
  EXPECT_EQ(feed->items[0], (FeedItem{.id = "a",
                                      .received_at = "2026-01-05T10:00:00Z",
                                      .sender_identifier = "ann@example.com",
                                      .sender_display_name = std::nullopt,
                                      .subject = "Budget",
                                      .body_preview = "Numbers attached",
                                      .interruption_level = "Urgent",
                                      .channel_name = "Slack"}));
  EXPECT_EQ(feed->items[1], (FeedItem{.id = "b", .received_at = ""}));
  EXPECT_TRUE(parse_feed_response(R"({"items": []})")->items.empty());
}

TEST(CloudFeedReply, RefusesWholeWhatIsNotAFeedPage) {
  struct Case {
    std::string body;
    std::string error;  // a part of the error text
  };
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  const std::vector<Case> cases = {
      {"", "invalid JSON"},
      {"null", "expected an object"},
      {R"({})", "missing field `items`"},
      {R"({"items": null})", "invalid type for `items`: null"},
      {R"({"items": {}})", "expected an array"},
      {R"({"items": [1]})", "expected an array of objects"},
      {R"({"items": [{"receivedAt": "t"}]})", "missing field `id`"},
      {R"({"items": [{"id": "a"}]})", "missing field `receivedAt`"},
      {R"({"items": [{"id": 7, "receivedAt": "t"}]})", "invalid type for `id`: a number"},
      {R"({"items": [{"id": null, "receivedAt": "t"}]})", "invalid type for `id`: null"},
      {R"({"items": [{"id": "a", "receivedAt": "t", "subject": 3}]})", "invalid type for `subject`"},
      {R"({"items": [{"id": "a", "receivedAt": "t", "subject": null, "subject": "x"}]})", "duplicate field `subject`"},
      {R"({"items": [{"id": "a", "id": "a", "receivedAt": "t"}]})", "duplicate field `id`"},
      {R"({"items": [], "items": []})", "duplicate field `items`"},
      {R"({"items": []} x)", "trailing characters"},
      {R"({"items": []}{})", "trailing characters"},
      {R"({"items": [{"id": "a", "receivedAt": "t"})", ""},
      {"{\"items\": [{\"id\": \"\xff\", \"receivedAt\": \"t\"}]}", "ill-formed UTF-8"},
      {R"({"items": [], "x": )" + deep + "}", "nested too deeply"},
  };
  for (const auto& c : cases) {
    const auto feed = parse_feed_response(c.body);
    ASSERT_FALSE(feed) << c.body;
    EXPECT_NE(feed.error().message.find(c.error), std::string::npos) << c.body << " gave " << feed.error().message;
  }
  // A refusal never quotes the value it refused.
  const auto quoted = parse_feed_response(R"({"items": [{"id": "secret-token-value", "receivedAt": 5}]})");
  ASSERT_FALSE(quoted);
  EXPECT_EQ(quoted.error().message.find("secret-token-value"), std::string::npos);
}

TEST(CloudFeedCandidates, EachItemRanksInOrderWithItsTitleTextAndLabel) {
  struct Case {
    FeedItem item;
    std::string title;
    std::string text;
    std::optional<std::string> origin;
  };
  const auto item = [](std::optional<std::string> sender, std::optional<std::string> subject,
                       std::optional<std::string> preview, std::optional<std::string> channel) {
    return FeedItem{.id = "i",
                    .received_at = "2026-01-05T10:00:00Z",
                    .sender_display_name = std::move(sender),
                    .subject = std::move(subject),
                    .body_preview = std::move(preview),
                    .channel_name = std::move(channel)};
  };
  const std::vector<Case> cases = {
      {item("Ann", "Budget", "Numbers attached", std::nullopt), "Budget", "Numbers attached", "Ann"},
      {item("Ann", "Budget", std::nullopt, "Slack"), "Budget", "Ann - Budget", "Ann via Slack"},
      {item(std::nullopt, "Budget", std::nullopt, "Slack"), "Budget", "Budget", "Slack"},
      {item("Ann", std::nullopt, std::nullopt, ""), "(no subject)", "Ann", "Ann"},
      {item(std::nullopt, std::nullopt, std::nullopt, std::nullopt), "(no subject)", "", std::nullopt},
      {item("", "", std::nullopt, ""), "", "", std::nullopt},
      {item("- Ann -", "-- Q3 --", std::nullopt, std::nullopt), "-- Q3 --", "Ann - - -- Q3", "- Ann -"},
      {item(std::nullopt, "Budget", "", std::nullopt), "Budget", "", std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto c = cloud_feed_items_to_candidates({cases[i].item});
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].title, cases[i].title) << i;
    EXPECT_EQ(c[0].text, cases[i].text) << i;
    EXPECT_EQ(c[0].origin, cases[i].origin) << i;
  }

  std::vector<FeedItem> seventy;
  for (int i = 0; i < 70; ++i) seventy.push_back(FeedItem{.id = std::to_string(i), .received_at = "t"});
  seventy[0].sender_identifier = "ann@example.com";
  seventy[0].interruption_level = "Important";
  const auto ranked = cloud_feed_items_to_candidates(std::move(seventy));
  ASSERT_EQ(ranked.size(), 70u);
  EXPECT_EQ(ranked[0].id, "0");
  EXPECT_EQ(ranked[0].source_type, "InboxItem");
  EXPECT_EQ(ranked[0].timestamp, "t");
  EXPECT_EQ(ranked[0].source_id, "ann@example.com");
  EXPECT_EQ(ranked[0].interruption_level, "Important");
  EXPECT_FLOAT_EQ(ranked[0].score, feed_rr(1));
  EXPECT_FLOAT_EQ(ranked[0].score, 1.0f / 61.0f);
  EXPECT_FLOAT_EQ(ranked[9].score, 1.0f / 70.0f);
  EXPECT_EQ(ranked[9].hits.size(), 1u);
  EXPECT_EQ(ranked[9].hits[0].retriever, "cloud-inbox");
  EXPECT_EQ(ranked[9].hits[0].rank, 10u);
  EXPECT_FLOAT_EQ(ranked[9].hits[0].score, ranked[9].score);
  EXPECT_EQ(ranked[1].source_id, std::nullopt);
  EXPECT_EQ(ranked[1].interruption_level, std::nullopt);
  EXPECT_TRUE(cloud_feed_items_to_candidates({}).empty());
}

}  // namespace
}  // namespace vantlecor::retrieval
