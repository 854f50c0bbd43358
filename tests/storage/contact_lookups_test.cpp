#include "storage/contact_lookups.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "relationship_support.h"

namespace vantlecor::storage {
namespace {

using test::must;

// 2026-03-10T12:00:00Z
constexpr base::SystemTime kContactsNow{std::chrono::seconds(1773144000)};

class ContactLookupsTest : public test::TripleVaultTest {
 protected:
  std::vector<std::string> names_of(const std::vector<ContactRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.display_name.value_or("(none)"));
    return out;
  }
  base::ManualClock clock_{kContactsNow};
};

TEST_F(ContactLookupsTest, StrengthAndTierFollowVolumeRecencyAndVip) {
  struct Case {
    std::string label;
    bool vip;
    int count;
    std::string received_at;
    std::optional<double> strength;
    std::optional<std::int64_t> tier;
  };
  const std::vector<Case> cases = {
      {"fifty today", false, 50, "2026-03-10T08:00:00Z", 70.0, 4},
      {"fifty today, VIP", true, 50, "2026-03-10T08:00:00Z", 90.0, 4},
      {"one today", false, 1, "2026-03-10T08:00:00Z", 45.2885, 3},
      {"one today, other offset", false, 1, "2026-03-10T13:00:00+02:00", 45.2885, 3},
      {"one, unreadable date", false, 1, "yesterday", 15.2885, 1},
      {"one, no seconds", false, 1, "2026-03-10T08:00Z", 15.2885, 1},
      {"one, 89 days old", false, 1, "2025-12-11T11:00:00Z", 15.6219, 1},
      {"one, 90 days old", false, 1, "2025-12-10T12:00:00Z", 15.2885, 1},
      {"one, 9 days ahead", false, 1, "2026-03-19T12:00:00Z", 45.2885, 3},       // counts as today
      {"fifty, VIP, 30 days ahead", true, 50, "2026-04-09T12:00:00Z", 90.0, 4},  // not pinned at 100
      {"VIP, no messages", true, 0, "", 30.0, 2},
      {"no messages", false, 0, "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto id = put_person({.name = c.label, .vip = c.vip});
    put_messages_from(id, c.count, c.received_at);
    put_messages_from(id, 3, "2026-03-10T08:00:00Z", "outbound");  // never counted
    const auto score = relationship_strength_and_tier(*storage_->writer.lock(), id, c.vip, clock_);
    ASSERT_EQ(score.strength.has_value(), c.strength.has_value());
    if (c.strength) {
      EXPECT_NEAR(*score.strength, *c.strength, 0.001);
    }
    EXPECT_EQ(score.tier, c.tier);
  }
}

TEST_F(ContactLookupsTest, SearchFindsLivePeopleByNameAddressOrAliasOnce) {
  const auto ana = put_person({.name = "Anabel Ortiz", .email = "anabel@example.com"});
  const auto mail = put_person({.name = "Mr Q", .email = "q.ANA@example.com"});
  const auto alias = put_person({.name = "Zed"});
  put_alias(alias, "zana@example.com");
  put_alias(alias, "zana@work.example");
  put_alias(alias, "ANAZ");
  put_alias(alias, "z%q_r");
  put_person({.name = "Hidden Ana", .hidden = true});
  put_person({.name = "Merged Ana", .merged_into = ana});
  put_person({.name = "Élodie"});
  put_person({.name = "Bob"});
  struct Case {
    std::string query;
    std::size_t limit;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      {" ANA ", 10, 3}, {"nobody", 10, 0}, {"", 0, 1},
      {"", 80, 5},      {"élodie", 10, 0},  // the stored capital is not folded
      {"lodie", 10, 1}, {"a_a", 10, 3},     // '_' is a wildcard: every "ana" matches
      {"%q_", 10, 2},   {"%", 10, 5},       // as is '%': "q." of Mr Q's address, "q_" of Zed's alias
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query + " / " + std::to_string(c.limit));
    EXPECT_EQ(must(search_contacts_by_name(*storage_, c.query, c.limit, clock_)).size(), c.count);
  }
  std::vector<std::int64_t> ids;
  for (const auto& r : must(search_contacts_by_name(*storage_, "ana", 10, clock_))) ids.push_back(*r.identity_id);
  std::ranges::sort(ids);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{ana, mail, alias}));
  for (int i = 0; i < 55; ++i) put_person({.name = "Many " + std::to_string(i)});
  EXPECT_EQ(must(search_contacts_by_name(*storage_, "many", 80, clock_)).size(), kMaxContactResults);
  EXPECT_EQ(search_contacts_by_name(*test::unmigrated_storage(), "ana", 10).error().message,
            "prepare search_contacts_by_name");
}

TEST_F(ContactLookupsTest, SearchSortsByStrengthThenLastSeen) {
  const auto weak = put_person({.name = "Kim weak", .last_seen = "2026-03-09T00:00:00Z"});
  put_messages_from(weak, 1, "2025-01-01T00:00:00Z");
  const auto strong = put_person({.name = "Kim strong"});
  put_messages_from(strong, 10, "2026-03-10T00:00:00Z");
  put_person({.name = "Kim never"});
  put_person({.name = "Kim unscored seen", .last_seen = "2026-01-01T00:00:00Z"});
  const auto tie_old = put_person({.name = "Kim tie old", .last_seen = "2025-01-01T00:00:00Z"});
  put_messages_from(tie_old, 1, "2025-01-01T00:00:00Z");
  const auto tie_unseen = put_person({.name = "Kim tie unseen"});
  put_messages_from(tie_unseen, 1, "2025-01-01T00:00:00Z");
  EXPECT_EQ(names_of(must(search_contacts_by_name(*storage_, "kim", 10, clock_))),
            (std::vector<std::string>{"Kim strong", "Kim weak", "Kim tie old", "Kim tie unseen", "Kim unscored seen",
                                      "Kim never"}));
}

TEST_F(ContactLookupsTest, BriefAndChannelRowsReadOnePerson) {
  const auto hidden = put_person({.name = "Hid", .email = "hid@example.com", .vip = true, .hidden = true});
  const auto merged = put_person({.name = "Old", .merged_into = hidden});
  auto conn = storage_->writer.lock();

  const auto brief = identity_brief_row(*conn, hidden, clock_);
  ASSERT_TRUE(brief);
  EXPECT_EQ(brief->identity_id, hidden);
  EXPECT_EQ(brief->email_address, "hid@example.com");
  EXPECT_EQ(brief->relationship_tier, 2);
  EXPECT_EQ(identity_brief_row(*conn, merged, clock_), std::nullopt);
  EXPECT_EQ(identity_brief_row(*conn, 999, clock_), std::nullopt);

  const auto channel = must(channel_contact_row_for_identity(*conn, merged, "fallback@example.com", clock_));
  EXPECT_EQ(channel.display_name, "Old");
  EXPECT_EQ(channel.email_address, "fallback@example.com");
  EXPECT_EQ(channel.relationship_strength, std::nullopt);
  EXPECT_FALSE(channel.updated_at.empty());
  EXPECT_EQ(must(channel_contact_row_for_identity(*conn, hidden, "fallback@example.com", clock_)).email_address,
            "hid@example.com");
  EXPECT_EQ(channel_contact_row_for_identity(*conn, 999, std::nullopt, clock_).error().message,
            "channel_contact_row_for_identity: identity row");
}

TEST(ContactRowJson, WritesEightSortedKeysWithNulls) {
  ContactRow row{.server_contact_id = "",
                 .identity_id = 7,
                 .display_name = "Ana",
                 .email_address = std::nullopt,
                 .relationship_tier = 3,
                 .is_vip = true,
                 .relationship_strength = 45.5,
                 .last_seen_at = std::nullopt};
  EXPECT_EQ(contact_row_json(row).dump(),
            R"({"display_name":"Ana","email_address":null,"identity_id":7,"is_vip":true,"last_seen_at":null,)"
            R"("relationship_strength":45.5,"relationship_tier":3,"server_contact_id":""})");
  row.relationship_strength = std::nan("");
  EXPECT_TRUE(contact_row_json(row)["relationship_strength"].is_null());
}

TEST_F(ContactLookupsTest, MessageDirectionsCoverOnlyMessages) {
  EXPECT_TRUE(must(message_directions(*test::unmigrated_storage(), {})).empty());
  const auto sent = put_message("m1", "outbound");
  put_message("m2", "inbound");
  exec(
      "UPDATE channel_messages_index SET sender_raw = 'me@example.com', recipients_json = '[\"a@example.com\"]' "
      "WHERE id = " +
      std::to_string(sent));
  put({.id = "not-a-message"});
  const auto map = must(message_directions(*storage_, {"item-m1", "item-m2", "not-a-message", "unknown"}));
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("item-m1").direction, "outbound");
  EXPECT_EQ(map.at("item-m1").sender_raw, "me@example.com");
  EXPECT_EQ(map.at("item-m1").recipients_json, R"(["a@example.com"])");
  EXPECT_EQ(map.at("item-m2").direction, "inbound");
  EXPECT_EQ(map.at("item-m2").recipients_json, std::nullopt);
  EXPECT_EQ(message_directions(*test::unmigrated_storage(), {"x"}).error().message, "prepare message_directions");
}

}  // namespace
}  // namespace vantlecor::storage
