#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/hash.h"
#include "channel_store_support.h"
#include "storage/channel_sync.h"
#include "support/log_capture.h"

namespace vantlecor::storage::test {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::minutes;

class ChannelSyncTest : public ChannelVaultTest {
 protected:
  static BatchMessage message(std::string server_id, std::string received_at = "2026-03-10T11:50:00Z") {
    BatchMessage m;
    m.server_id = std::move(server_id);
    m.channel_type = "email";
    m.sender_raw = "Ann Lee <Ann@Firm.com>";
    m.body = "Can we meet on Friday?";
    m.received_at = std::move(received_at);
    m.direction = "inbound";
    m.subject = "Friday";
    m.thread_id = "th-1";
    m.interruption_level = 2;
    m.reply_needed = true;
    return m;
  }

  base::Status apply(const ChannelSyncBatch& batch) {
    return apply_channel_sync_bundle(storage_->writer, batch, clock_);
  }
  base::Status apply_messages(std::vector<BatchMessage> messages) {
    ChannelSyncBatch batch;
    batch.messages = messages;
    return apply(batch);
  }
  void apply_ok(const ChannelSyncBatch& batch) {
    auto st = apply(batch);
    ASSERT_TRUE(st) << st.error().chain();
  }
  void apply_ok(std::vector<BatchMessage> messages) {
    auto st = apply_messages(std::move(messages));
    ASSERT_TRUE(st) << st.error().chain();
  }

  std::string index_row(const std::string& server_id, const std::string& columns) {
    return row("SELECT " + columns + " FROM channel_messages_index WHERE server_id = '" + server_id + "'");
  }
  std::string cursor() { return row("SELECT value FROM sync_state WHERE key = 'channel_sync_cursor'"); }
};

TEST_F(ChannelSyncTest, StoresEveryListOfABatch) {
  exec("INSERT INTO identities (id, canonical_name) VALUES (7, 'Ann');");
  std::vector<BatchMessage> messages = {message("m1"), message("m2")};
  messages[0].sender_identity_id = 7;
  messages[0].recipients_json = R"(["me@x.org"])";
  messages[0].account_label = "me@x.org";
  messages[1].channel_type = "Slack";
  messages[1].sender_raw = "U123";
  messages[1].body = "Newsletter. Unsubscribe here.";
  messages[1].subject.reset();
  messages[1].thread_id = "  ";
  std::vector<BatchContact> contacts(1);
  contacts[0].server_contact_id = "c1";
  contacts[0].identity_id = 7;
  contacts[0].relationship_tier = 2;
  contacts[0].relationship_strength = 0.75;
  contacts[0].updated_at = "u1";
  contacts[0].display_name = "Ann";
  contacts[0].email_address = "ann@firm.com";
  contacts[0].identifiers_json = "[]";
  contacts[0].is_vip = true;
  std::vector<BatchCalendarEvent> events(1);
  events[0] = {"ev1",        "s",    "e",  "u",  "Standup", "boss@x.org", R"(["A@x.org", {"email": "b@x.org"}])",
               std::nullopt, "Room", true, false};
  std::vector<BatchCommitment> commitments(1);
  commitments[0] = {"k1", "Send the deck", "c", "u", "2026-03-12", "me", "th-1", "item", "c1", "Ann", false};
  std::vector<BatchMemory> memories(1);
  memories[0] = {"mem1", "LOW", "Ann prefers mornings", "c", "u", "eh", "topic", "preference"};
  ChannelSyncBatch batch;
  batch.messages = messages;
  batch.contacts = contacts;
  batch.calendar_events = events;
  batch.commitments = commitments;
  batch.memories = memories;
  batch.next_cursor = "cur-1";
  apply_ok(batch);

  EXPECT_EQ(row("SELECT source_type, source_id, timestamp, app_name, title, text_content, source_metadata "
                "FROM content_items WHERE source_id = 'm1'"),
            "ChannelEmail|m1|2026-03-10T11:50:00+00:00|email|Friday|Can we meet on Friday?|{}");
  EXPECT_EQ(row("SELECT hash_for_dedup FROM content_items WHERE source_id = 'm1'"),
            base::sha256_hex("Can we meet on Friday?"));
  EXPECT_EQ(row("SELECT source_type, title FROM content_items WHERE source_id = 'm2'"), "ChannelSlack|NULL");
  EXPECT_EQ(number("SELECT COUNT(*) FROM content_items WHERE length(id) = 36 AND substr(id, 15, 1) = '7'"), 2);
  EXPECT_EQ(index_row("m1",
                      "content_item_id = (SELECT id FROM content_items WHERE source_id = 'm1'), channel_type, "
                      "received_at, sender_identity_id, sender_raw, sender_email_lower, thread_id, "
                      "interruption_level, reply_needed, waiting_on_user, direction, recipients_json, is_bulk, "
                      "classification_status, account_label"),
            "1|email|2026-03-10T11:50:00Z|7|Ann Lee <Ann@Firm.com>|ann@firm.com|th-1|2|1|0|inbound|[\"me@x.org\"]|0|"
            "pending|me@x.org");
  EXPECT_EQ(index_row("m2", "channel_type, sender_email_lower, is_bulk, direction"), "Slack|NULL|1|inbound");
  EXPECT_EQ(rows("SELECT server_contact_id, identity_id, display_name, email_address, relationship_tier, is_vip, "
                 "relationship_strength, last_seen_at, identifiers_json, updated_at FROM channel_contacts"),
            std::vector<std::string>{"c1|7|Ann|ann@firm.com|2|1|0.75|NULL|[]|u1"});
  EXPECT_EQ(rows("SELECT server_event_id, title, start_at, end_at, organizer_email, description, location, "
                 "is_recurring, all_day, updated_at FROM channel_calendar_events"),
            std::vector<std::string>{"ev1|Standup|s|e|boss@x.org|NULL|Room|1|0|u"});
  EXPECT_EQ(rows("SELECT email_lower FROM channel_event_attendees ORDER BY 1"), std::vector<std::string>{"b@x.org"})
      << "a mixed array is read as objects only";
  EXPECT_EQ(rows("SELECT server_commitment_id, description, due_date, committed_by, is_complete, related_thread_id, "
                 "related_identity_id, created_at, updated_at, source_item_id, contact_id, contact_display_name "
                 "FROM channel_commitments"),
            std::vector<std::string>{"k1|Send the deck|2026-03-12|me|0|th-1|NULL|c|u|item|c1|Ann"});
  EXPECT_EQ(rows("SELECT server_memory_id, entity_hash, topic_key, memory_kind, sensitivity_tier, content, created_at, "
                 "updated_at FROM channel_memories"),
            std::vector<std::string>{"mem1|eh|topic|preference|LOW|Ann prefers mornings|c|u"});
  EXPECT_EQ(number("SELECT COUNT(*) FROM channel_memories_fts WHERE channel_memories_fts MATCH 'mornings'"), 1);
  EXPECT_EQ(rows("SELECT server_thread_id, waiting_on_user, participant_emails_json FROM channel_threads"),
            std::vector<std::string>{"th-1|1|[\"ann@firm.com\"]"})
      << "the blank thread id touches no thread";
  EXPECT_EQ(cursor(), "cur-1");
}

}  // namespace
}  // namespace vantlecor::storage::test
