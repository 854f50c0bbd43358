#include "storage/channel_messages.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "channel_store_support.h"

namespace vantlecor::storage::test {
namespace {

const std::string kEllipsis = "\xE2\x80\xA6";

class ChannelMessagesTest : public ChannelVaultTest {
 protected:
  // Four messages a day apart, across three channels and both directions.
  void seed_four() {
    std::vector<BatchMessage> ms = {message("m1", "2026-03-01T10:00:00Z"), message("m2", "2026-03-02T10:00:00Z"),
                                    message("m3", "2026-03-03T10:00:00Z"), message("m4", "2026-03-04T10:00:00Z")};
    ms[0].subject = "Job offer";
    ms[0].body = "Let us talk";
    ms[0].recipients_json = R"(["me@x.org"])";
    ms[1].channel_type = "Slack";
    ms[1].sender_raw = "OFFER BOT";
    ms[1].subject.reset();
    ms[1].thread_id.reset();
    ms[1].body = "50% off today";
    ms[1].reply_needed = false;
    ms[1].waiting_on_user = true;
    ms[2].direction = "outbound";
    ms[2].sender_raw = "me@x.org";
    ms[2].recipients_json = R"(["ANNA@firm.com"])";
    ms[2].body = "Hi Anna";
    ms[3].channel_type = "Teams";
    ms[3].sender_raw = "Bob";
    ms[3].body = "Status 500 report";
    ms[3].thread_id = "th-4";
    apply_ok(ms);
  }

  std::vector<std::string> search_ids(std::optional<std::string> query, std::optional<std::string> channel,
                                      std::optional<std::string> sender, std::optional<std::string> since,
                                      std::optional<std::string> until, std::uint32_t limit = 10) {
    auto found = search_channel_messages(*storage_, query, channel, sender, since, until, limit);
    EXPECT_TRUE(found) << found.error().chain();
    std::vector<std::string> ids;
    if (found) {
      for (const auto& r : *found) ids.push_back(r.server_id);
    }
    return ids;
  }
};

using Ids = std::vector<std::string>;
const std::optional<std::string> kNone;

TEST_F(ChannelMessagesTest, SearchConditionsNarrowAndComeNewestFirst) {
  seed_four();
  struct Case {
    std::optional<std::string> query, channel, sender, since, until;
    Ids want;
  };
  const std::vector<Case> cases = {
      {kNone, kNone, kNone, kNone, kNone, {"m4", "m3", "m2", "m1"}},
      {"   ", " ", "\t", kNone, kNone, {"m4", "m3", "m2", "m1"}},
      {"Offer", kNone, kNone, kNone, kNone, {"m2", "m1"}},  // sender text and subject, case folded
      {"50%", kNone, kNone, kNone, kNone, {"m4", "m2"}},    // "%" stays a wildcard
      {"5_0", kNone, kNone, kNone, kNone, {"m4"}},          // and so does "_"
      {kNone, "slack", kNone, kNone, kNone, {"m2"}},
      {kNone, "MAIL", kNone, kNone, kNone, {"m3", "m1"}},  // a fragment of "email"
      {kNone, kNone, " ann ", kNone, kNone, {"m1"}},
      {kNone, kNone, kNone, "2026-03-02T10:00:00Z", "2026-03-03T10:00:00Z", {"m3", "m2"}},  // both ends inclusive
      {kNone, kNone, kNone, "", kNone, {"m4", "m3", "m2", "m1"}},
      {kNone, kNone, kNone, kNone, "", {}},  // an empty upper bound admits nothing
      {"talk", "email", "ann", "2026-03-01T10:00:00Z", kNone, {"m1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(search_ids(c.query, c.channel, c.sender, c.since, c.until), c.want)
        << c.query.value_or("-") << " / " << c.channel.value_or("-") << " / " << c.sender.value_or("-");
  }
}

TEST_F(ChannelMessagesTest, SearchLimitIsClampedToOneThroughAHundred) {
  std::vector<BatchMessage> ms;
  for (int i = 0; i < 101; ++i) {
    ms.push_back(message("b" + std::to_string(i), fmt::format("2026-03-01T10:{:02}:{:02}Z", i / 60, i % 60)));
    ms.back().thread_id.reset();
  }
  apply_ok(ms);
  EXPECT_EQ(search_ids(kNone, kNone, kNone, kNone, kNone, 0), Ids{"b100"});
  EXPECT_EQ(search_ids(kNone, kNone, kNone, kNone, kNone, 500).size(), 100u);
}

TEST_F(ChannelMessagesTest, SearchExcerptsAreWholeHeadsOrWindowsAroundTheQuery) {
  const std::string exact(800, 'x');
  const std::string long_no_hit = std::string(801, 'y');
  const std::string early = std::string(10, 'a') + "needle" + std::string(1984, 'b');
  const std::string late = std::string(1000, 'a') + "needle" + std::string(994, 'b');
  std::vector<BatchMessage> ms = {message("exact", "2026-03-04T00:00:00Z"), message("head", "2026-03-03T00:00:00Z"),
                                  message("early", "2026-03-02T00:00:00Z"), message("late", "2026-03-01T00:00:00Z")};
  ms[0].body = exact;
  ms[1].body = long_no_hit;
  ms[2].body = early;
  ms[3].body = late;
  apply_ok(ms);

  auto all = must(search_channel_messages(*storage_, kNone, kNone, kNone, kNone, kNone, 10));
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].body_excerpt, exact);
  EXPECT_EQ(all[1].body_excerpt, std::string(800, 'y') + kEllipsis);

  auto hits = must(search_channel_messages(*storage_, "NEEDLE", kNone, kNone, kNone, kNone, 10));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].body_excerpt, early.substr(0, 544) + kEllipsis);
  EXPECT_EQ(hits[1].body_excerpt, kEllipsis + late.substr(734, 800) + kEllipsis);
}

TEST_F(ChannelMessagesTest, JsonHasSortedKeysNullsAndBooleans) {
  seed_four();
  EXPECT_EQ(channel_message_json({}).dump(), "[]");
  auto rows = must(search_channel_messages(*storage_, kNone, "slack", kNone, kNone, kNone, 10));
  EXPECT_EQ(channel_message_json(rows).dump(),
            R"([{"body_excerpt":"50% off today","channel_type":"Slack","received_at":"2026-03-02T10:00:00Z",)"
            R"("reply_needed":false,"sender_raw":"OFFER BOT","server_id":"m2","subject":null,"thread_id":null,)"
            R"("waiting_on_user":true}])");
  rows = must(search_channel_messages(*storage_, kNone, kNone, "bob", kNone, kNone, 10));
  EXPECT_EQ(channel_message_json(rows)[0]["subject"], "Friday");
  EXPECT_EQ(channel_message_json(rows)[0]["thread_id"], "th-4");
  EXPECT_EQ(channel_message_json(rows)[0]["reply_needed"], true);
}

TEST_F(ChannelMessagesTest, SevenWayFilterCountsAndListsEachCondition) {
  seed_four();
  struct Case {
    const char* name;
    MessageCountFilter filter;
    Ids want;  // recent order: newest content item first
  };
  const std::vector<Case> cases = {
      {"none", {}, {"m4", "m3", "m2", "m1"}},
      {"direction", {.direction = "outbound"}, {"m3"}},
      {"source type", {.source_type = "ChannelSlack"}, {"m2"}},
      {"since inclusive", {.since = "2026-03-03T10:00:00+00:00"}, {"m4", "m3"}},
      {"before exclusive", {.before = "2026-03-02T10:00:00+00:00"}, {"m1"}},
      {"from party", {.party_pattern = "%ann%", .party_role = "from"}, {"m1"}},
      {"from by address", {.party_pattern = "%firm.com%", .party_role = "from"}, {"m1"}},
      {"to party", {.party_pattern = "%anna%", .party_role = "to"}, {"m3"}},
      {"either side", {.party_pattern = "%ann%"}, {"m3", "m1"}},
      {"unknown role", {.party_pattern = "%ann%", .party_role = "cc"}, {}},
      {"role without party", {.party_role = "from"}, {"m4", "m3", "m2", "m1"}},
      {"channel lower", {.channel_type = "slack"}, {"m2"}},
      {"channel not lowered", {.channel_type = "Slack"}, {}},
  };
  for (const Case& c : cases) {
    auto listed = must(recent_channel_messages(*storage_, c.filter, 10));
    Ids ids;
    for (const auto& m : listed)
      ids.push_back(row("SELECT source_id FROM content_items WHERE id = '" + m.content_item_id + "'"));
    EXPECT_EQ(ids, c.want) << c.name;
    EXPECT_EQ(must(count_channel_messages(*storage_, c.filter)), static_cast<std::int64_t>(c.want.size())) << c.name;
  }
  EXPECT_EQ(must(recent_channel_messages(*storage_, {}, 2)).size(), 2u);

  auto m3 = must(recent_channel_messages(*storage_, {.direction = "outbound"}, 10));
  ASSERT_EQ(m3.size(), 1u);
  EXPECT_EQ(m3[0].title, "Friday");
  EXPECT_EQ(m3[0].timestamp, "2026-03-03T10:00:00+00:00");
  EXPECT_EQ(m3[0].text, "Hi Anna");
  EXPECT_EQ(m3[0].source_type, "ChannelEmail");
  EXPECT_EQ(m3[0].channel_type, "email");
  EXPECT_EQ(m3[0].direction, "outbound");
  EXPECT_EQ(m3[0].sender, "me@x.org");
  EXPECT_EQ(m3[0].recipients_json, R"(["ANNA@firm.com"])");
  auto m2 = must(recent_channel_messages(*storage_, {.channel_type = "slack"}, 10));
  EXPECT_EQ(m2[0].title, "");
  EXPECT_EQ(m2[0].recipients_json, "");
}

TEST_F(ChannelMessagesTest, DistinctChannelTypesAsStored) {
  EXPECT_TRUE(must(distinct_channel_types(*storage_)).empty());
  seed_four();
  exec("UPDATE channel_messages_index SET channel_type = '' WHERE server_id = 'm4'");
  auto types = must(distinct_channel_types(*storage_));
  std::ranges::sort(types);
  EXPECT_EQ(types, (Ids{"Slack", "email"}));
}

TEST_F(ChannelMessagesTest, FailuresCarryTheirContextOverTheCause) {
  const auto search =
      outcome_of([](Storage& s) { return search_channel_messages(s, kNone, kNone, kNone, kNone, kNone, 5); });
  const auto recent = outcome_of([](Storage& s) { return recent_channel_messages(s, {}, 5); });
  const auto count = outcome_of([](Storage& s) { return count_channel_messages(s, {}); });
  const auto types = outcome_of([](Storage& s) { return distinct_channel_types(s); });
  const std::string no_table = "no such table: channel_messages_index";
  const std::string failing = failing_view_over("channel_messages_index");
  expect_failures(
      {
          {"DROP TABLE channel_messages_index", search, "prepare search_channel_messages: " + no_table},
          {"DROP TABLE channel_messages_index", recent, "prepare recent_channel_messages: " + no_table},
          {"DROP TABLE channel_messages_index", count, "count_channel_messages: " + no_table},
          {"DROP TABLE channel_messages_index", types, "prepare distinct_channel_types: " + no_table},
          {"UPDATE channel_messages_index SET reply_needed = 'x'", search, "invalid column type at index 7"},
          {"UPDATE channel_messages_index SET direction = X'00'", recent,
           "read recent-channel-message row: invalid column type at index 6"},
          {failing, types, "query distinct_channel_types: integer overflow"},
          {failing, recent, "query recent_channel_messages: integer overflow"},
          {failing, count, "count_channel_messages: integer overflow"},
      },
      [&] { seed_four(); });
}

}  // namespace
}  // namespace vantlecor::storage::test
