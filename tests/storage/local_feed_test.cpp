#include "storage/local_feed.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/text.h"
#include "storage/conversations.h"
#include "channel_store_support.h"

namespace vantlecor::storage::test {
namespace {

using Ids = std::vector<std::string>;
const std::optional<std::string> kNoFeedFilter;

class LocalFeedTest : public ChannelVaultTest {
 protected:
  // f1..f4 a day apart (f4 newest); f1, f3 and f4 share thread th-1.
  void seed_feed() {
    exec("INSERT INTO identities (id, canonical_name) VALUES (7, 'Ann Lee'), (8, '')");
    std::vector<BatchMessage> ms = {message("f1", "2026-03-01T10:00:00Z"), message("f2", "2026-03-02T10:00:00Z"),
                                    message("f3", "2026-03-03T10:00:00Z"), message("f4", "2026-03-04T10:00:00Z")};
    ms[0].sender_identity_id = 7;
    ms[0].interruption_level = 5;
    ms[0].account_label = "Work";
    ms[1].sender_identity_id = 8;
    ms[1].channel_type = "Slack";
    ms[1].sender_raw = "U123";
    ms[1].subject.reset();
    ms[1].thread_id.reset();
    ms[1].body = "  first\n\nline  " + std::string(150, 'x') + "\r\n\t " + std::string(150, 'y');
    ms[2].channel_type = "EMAIL";
    ms[2].body = "The INVOICE is due";
    ms[2].interruption_level = 0;
    ms[3].channel_type = "Teams";
    ms[3].body = "ÉCOLE notes";
    ms[3].direction = "outbound";
    apply_ok(ms);
    exec(
        "UPDATE channel_messages_index SET account_label = 'Work' || char(10) || 'Home' WHERE server_id = 'f1';"
        "UPDATE channel_messages_index SET interruption_level = 7 WHERE server_id = 'f2';"
        "UPDATE channel_messages_index SET interruption_level = -1 WHERE server_id = 'f4';");
  }

  LocalFeedPage feed(std::optional<std::string> search, std::optional<std::string> channel = {},
                     std::optional<std::string> level = {}, std::optional<std::string> date_from = {},
                     std::uint64_t offset = 0, std::uint32_t page_size = 50) {
    return must(local_feed(*storage_, search, channel, level, date_from, offset, page_size));
  }
  static Ids ids(const LocalFeedPage& page) {
    Ids out;
    for (const auto& item : page.items) out.push_back(item.id);
    return out;
  }
};

TEST_F(LocalFeedTest, UnfilteredPageIsNewestFirstWithItsItemsInKeyOrder) {
  seed_feed();
  const LocalFeedPage page = feed(kNoFeedFilter);
  EXPECT_EQ(page.total, 4);
  ASSERT_EQ(ids(page), (Ids{"f4", "f3", "f2", "f1"}));

  nlohmann::ordered_json first = page.items[3];
  EXPECT_EQ(first.dump(), R"({"id":"f1","senderIdentifier":"Ann Lee <Ann@Firm.com>","senderDisplayName":"Ann Lee",)"
                          R"("senderAvatarUrl":null,"subject":"Friday","bodyPreview":"Can we meet on Friday?",)"
                          R"("receivedAt":"2026-03-01T10:00:00Z","interruptionLevel":"Urgent","channelTypeId":"email",)"
                          R"("channelName":"email","accountLabel":"Work, Home","conversationId":"th-1",)"
                          R"("threadMessageCount":3,"direction":"inbound"})");

  const LocalFeedItem& slack = page.items[2];
  EXPECT_EQ(slack.sender_display_name, "U123");  // the identity's name is empty
  EXPECT_EQ(slack.subject, "");
  EXPECT_EQ(slack.interruption_level, "FYI");  // stored 7
  EXPECT_EQ(slack.thread_message_count, 1);
  EXPECT_FALSE(slack.conversation_id.has_value());
  EXPECT_FALSE(slack.account_label.has_value());
  ASSERT_TRUE(slack.body_preview.has_value());
  EXPECT_EQ(*slack.body_preview, "first line " + std::string(129, 'x'));
  EXPECT_EQ(page.items[0].interruption_level, "FYI");  // stored -1
  EXPECT_EQ(page.items[1].interruption_level, "Noise");
  EXPECT_EQ(page.items[0].sender_display_name, "Ann Lee <Ann@Firm.com>");  // no identity
}

TEST_F(LocalFeedTest, FiltersNarrowTheTotalButNotTheThreadCounts) {
  seed_feed();
  struct Case {
    std::optional<std::string> search, channel, level, date_from;
    Ids want;
  };
  const std::vector<Case> cases = {
      {"  ", " ", " ", " ", {"f4", "f3", "f2", "f1"}},
      {"invoice", {}, {}, {}, {"f3"}},
      {"InVoIcE", {}, {}, {}, {"f3"}},
      {"voic", {}, {}, {}, {"f3"}},
      {"ann", {}, {}, {}, {"f4", "f3", "f1"}},  // the sender text
      {"%", {}, {}, {}, {"f4", "f3", "f2", "f1"}},
      {"fri_ay", {}, {}, {}, {"f4", "f3", "f1"}},
      {"ÉCOLE", {}, {}, {}, {}},  // lowered to "école"; the database folds ASCII only
      {"COLE", {}, {}, {}, {"f4"}},
      {{}, " Email ", {}, {}, {"f3", "f1"}},
      {{}, {}, " urgent", {}, {"f1"}},
      {{}, {}, "URGENT", {}, {"f1"}},
      {{}, {}, "noise", {}, {"f3"}},
      {{}, {}, "loud", {}, {"f4", "f3", "f2", "f1"}},
      {{}, {}, {}, " 2026-03-03T10:00:00Z ", {"f4", "f3"}},
      {"friday", "email", "noise", "2026-03-02", {"f3"}},
  };
  for (const Case& c : cases) {
    const LocalFeedPage page = feed(c.search, c.channel, c.level, c.date_from);
    EXPECT_EQ(ids(page), c.want) << c.search.value_or("-") << "/" << c.channel.value_or("-") << "/"
                                 << c.level.value_or("-");
    EXPECT_EQ(page.total, static_cast<std::int64_t>(c.want.size()));
  }
  const LocalFeedPage email = feed(kNoFeedFilter, "email");
  for (const auto& item : email.items) EXPECT_EQ(item.thread_message_count, 3) << item.id;
}

TEST_F(LocalFeedTest, PagingClampsAndOffsetsPastTheEndKeepTheTotal) {
  seed_feed();
  const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t offset;
    std::uint32_t page_size;
    Ids want;
  };
  const std::vector<Case> cases = {
      {0, 0, {"f4"}}, {1, 2, {"f3", "f2"}}, {3, 50, {"f1"}}, {4, 50, {}}, {huge, 50, {}},
  };
  for (const Case& c : cases) {
    const LocalFeedPage page = feed(kNoFeedFilter, {}, {}, {}, c.offset, c.page_size);
    EXPECT_EQ(ids(page), c.want) << c.offset;
    EXPECT_EQ(page.total, 4);
  }
  std::vector<BatchMessage> more;
  for (int i = 0; i < 100; ++i) more.push_back(message("p" + std::to_string(i), "2026-02-01T00:00:00Z"));
  apply_ok(more);
  EXPECT_EQ(feed(kNoFeedFilter, {}, {}, {}, 0, 500).items.size(), 100u);
}

TEST_F(LocalFeedTest, LevelNamesMapBothWays) {
  const std::vector<std::pair<std::int64_t, std::string>> names = {{0, "Noise"}, {1, "Silent"},    {2, "Digest"},
                                                                   {3, "FYI"},   {4, "Important"}, {5, "Urgent"}};
  for (const auto& [value, name] : names) {
    EXPECT_EQ(interruption_level_name(value), name);
    EXPECT_EQ(interruption_level_value(name), value);
    EXPECT_EQ(interruption_level_value("\u3000" + base::ascii_lower(name) + " "), value);
  }
  EXPECT_EQ(interruption_level_name(6), "FYI");
  EXPECT_EQ(interruption_level_name(-3), "FYI");
  EXPECT_EQ(interruption_level_value("fyi!"), std::nullopt);
  EXPECT_EQ(interruption_level_value(""), std::nullopt);
}

TEST_F(LocalFeedTest, FailuresCarryTheirContextOverTheCause) {
  const auto unfiltered = outcome_of(
      [](Storage& s) { return local_feed(s, kNoFeedFilter, kNoFeedFilter, kNoFeedFilter, kNoFeedFilter, 0, 50); });
  expect_failures(
      {
          {"DROP TABLE channel_messages_index", unfiltered, "count local_feed: no such table: channel_messages_index"},
          {"ALTER TABLE identities RENAME TO identities_kept", unfiltered,
           "prepare local_feed: no such table: identities"},
          {"UPDATE channel_messages_index SET direction = X'01' WHERE server_id = 'f2'", unfiltered,
           "invalid column type at index 10"},
          {"UPDATE channel_messages_index SET interruption_level = 'high' WHERE server_id = 'f2'", unfiltered,
           "invalid column type at index 6"},
      },
      [&] { seed_feed(); });
}

TEST_F(LocalFeedTest, AMessagesBodyIsItsWholeTextByServerId) {
  seed_feed();
  EXPECT_EQ(must(get_channel_message_body(*storage_, "f3")), "The INVOICE is due");
  // Bound as given: no trimming, no wildcards, no quoting tricks.
  for (const char* id : {"missing", " f3", "f%", "f_", "' OR 1=1 --", ""})
    EXPECT_EQ(must(get_channel_message_body(*storage_, id)), std::nullopt) << id;
  expect_failures({{"DROP TABLE channel_messages_index",
                    outcome_of([](Storage& s) { return get_channel_message_body(s, "f1"); }),
                    "get_channel_message_body: no such table: channel_messages_index"},
                   {"UPDATE content_items SET text_content = X'00' WHERE id IN (SELECT content_item_id FROM "
                    "channel_messages_index WHERE server_id = 'f1')",
                    outcome_of([](Storage& s) { return get_channel_message_body(s, "f1"); }),
                    "get_channel_message_body: invalid column type at index 0"}},
                  [&] { seed_feed(); });
}

TEST_F(LocalFeedTest, ConversationsListMostRecentlyUpdatedFirst) {
  exec(
      "INSERT INTO conversations (id, title, created_at, updated_at) VALUES "
      "('c1', 'Budget', '2026-03-01T10:00:00Z', '2026-03-05T10:00:00Z'),"
      "('c2', 'Trip', '2026-03-02T10:00:00Z', '2026-03-09T10:00:00Z'),"
      "('c3', '', '2026-03-03T10:00:00Z', '2026-03-07T10:00:00Z')");
  EXPECT_TRUE(must(list_conversations(*storage_, 0)).empty());
  EXPECT_EQ(must(list_conversations(*storage_, 2)),
            (std::vector<ConversationSummary>{{"c2", "Trip", "2026-03-02T10:00:00Z", "2026-03-09T10:00:00Z"},
                                              {"c3", "", "2026-03-03T10:00:00Z", "2026-03-07T10:00:00Z"}}));
  EXPECT_EQ(must(list_conversations(*storage_, 4294967295u)).size(), 3u);
  const auto listed = outcome_of([](Storage& s) { return list_conversations(s, 50); });
  expect_failures({{"DROP TABLE conversation_messages; DROP TABLE conversations", listed,
                    "failed to prepare list_conversations: no such table: conversations"},
                   {"UPDATE conversations SET title = X'01' WHERE id = 'c1'", listed,
                    "failed to collect conversations: invalid column type at index 1"}},
                  [&] {
                    exec("INSERT INTO conversations (id, title, created_at, updated_at) VALUES "
                         "('c1', 'Budget', '2026-03-01T10:00:00Z', '2026-03-05T10:00:00Z')");
                  });
}

}  // namespace
}  // namespace vantlecor::storage::test
