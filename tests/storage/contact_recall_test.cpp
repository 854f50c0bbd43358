#include "storage/contact_recall.h"

#include <fmt/format.h>

#include "relationship_support.h"

namespace vantlecor::storage {
namespace {

using test::must;

class ContactRecallTest : public test::TripleVaultTest {
 protected:
  base::Result<ContactRecall> recall(std::optional<std::int64_t> id, std::optional<std::string> name,
                                     std::size_t limit = 10) {
    return gather_contact_recall(*storage_, id, name, limit, clock_);
  }
  std::optional<std::int64_t> recalled_id(std::optional<std::int64_t> id, std::optional<std::string> name) {
    auto r = must(recall(id, std::move(name)));
    return r.contact ? r.contact->identity_id : std::nullopt;
  }
  void note(const std::string& server_id, std::optional<std::int64_t> identity, const std::string& status,
            const std::string& reinforced) {
    exec(
        fmt::format("INSERT INTO assistant_notes (server_note_id, content, category, source, status, identity_id, "
                    "last_reinforced_at, created_at, updated_at) VALUES ('{0}', 'c', 'Person', 'UserStated', '{1}', "
                    "{2}, '{3}', '{3}', '{3}')",
                    server_id, status, identity ? std::to_string(*identity) : "NULL", reinforced));
  }
  void message(const std::string& server_id, std::int64_t sender, const std::string& received_at,
               const std::string& text) {
    put({.id = "item-" + server_id,
         .source_type = "ChannelEmail",
         .source_id = server_id,
         .title = "Re: plan",
         .text = text});
    exec(
        fmt::format("INSERT INTO channel_messages_index (content_item_id, server_id, channel_type, received_at, "
                    "sender_raw, sender_identity_id, reply_needed) VALUES ('item-{0}', '{0}', 'email', '{1}', "
                    "'ana@x.com', {2}, 1)",
                    server_id, received_at, sender));
  }
  base::ManualClock clock_{base::SystemTime{std::chrono::seconds(1773144000)}};
};

TEST_F(ContactRecallTest, ResolvesByIdOrByNameAsSpecified) {
  const auto ana = put_person({.name = "Ana Lima", .email = "ana@x.com"});
  const auto hidden = put_person({.name = "Hidden Zoe", .hidden = true});
  const auto merged = put_person({.name = "Merged Max", .merged_into = ana});
  const auto alias = put_person({.name = "Quinn"});
  put_alias(alias, "q.branch@x.com");
  struct Case {
    std::optional<std::int64_t> id;
    std::optional<std::string> name;
    std::optional<std::int64_t> expected;
  };
  const std::vector<Case> cases = {
      {ana, std::nullopt, ana},
      {999, "Ana", std::nullopt},  // the id wins even when it finds nobody
      {std::nullopt, " LIMA ", ana},
      {std::nullopt, "ANA@X", ana},
      {std::nullopt, "branch", alias},
      {hidden, std::nullopt, hidden},
      {std::nullopt, "zoe", std::nullopt},
      {merged, std::nullopt, std::nullopt},
      {std::nullopt, "max", std::nullopt},
      {std::nullopt, "  ", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} / {}", c.id.value_or(-1), c.name.value_or("(none)")));
    EXPECT_EQ(recalled_id(c.id, c.name), c.expected);
  }
  EXPECT_EQ(gather_contact_recall(*test::unmigrated_storage(), std::nullopt, "ana", 1).error().message,
            "recall_about_contact: name lookup");
}

TEST_F(ContactRecallTest, ReadsTheNewestLinkedNotesAndSentMessages) {
  const auto ana = put_person({.name = "Ana", .email = "ana@x.com"});
  const auto bo = put_person({.name = "Bo"});
  for (int i = 0; i < 25; ++i) note(fmt::format("n{:02}", i), ana, "Active", fmt::format("2026-01-01T00:00:{:02}Z", i));
  note("pending", ana, "Pending", "2026-02-01T00:00:00Z");
  note("archived", ana, "Archived", "2026-02-01T00:00:00Z");
  note("unlinked", std::nullopt, "Active", "2026-02-01T00:00:00Z");
  note("other", bo, "Active", "2026-02-01T00:00:00Z");
  message("m-old", ana, "2026-01-01T00:00:00Z", "short");
  message("m-new", ana, "2026-01-02T00:00:00Z", std::string(650, 'x') + std::string(50, 'y'));
  message("m-bo", bo, "2026-01-03T00:00:00Z", "not Ana's");

  const auto r = must(recall(ana, std::nullopt, 10));
  ASSERT_TRUE(r.contact);
  ASSERT_EQ(r.notes.size(), 20u);
  EXPECT_EQ(r.notes.front().server_note_id, "n24");
  EXPECT_EQ(r.notes.back().server_note_id, "n05");
  ASSERT_EQ(r.recent_messages.size(), 2u);
  const auto& newest = r.recent_messages[0];
  EXPECT_EQ(newest.server_id, "m-new");
  EXPECT_EQ(newest.body_excerpt, std::string(600, 'x'));
  EXPECT_EQ(newest.subject, "Re: plan");
  EXPECT_EQ(newest.sender_raw, "ana@x.com");
  EXPECT_TRUE(newest.reply_needed);
  EXPECT_FALSE(newest.waiting_on_user);
  EXPECT_EQ(r.recent_messages[1].body_excerpt, "short");

  EXPECT_EQ(must(recall(ana, std::nullopt, 0)).recent_messages.size(), 1u);
  for (int i = 0; i < 55; ++i) message(fmt::format("many{}", i), ana, "2025-01-01T00:00:00Z", "m");
  EXPECT_EQ(must(recall(ana, std::nullopt, 200)).recent_messages.size(), kMaxRecallMessages);
}

}  // namespace
}  // namespace vantlecor::storage
