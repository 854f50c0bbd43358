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
  // A batch over the given lists (no tombstones, no cursor).
  static ChannelSyncBatch batch_of(const std::vector<BatchMessage>& messages, const std::vector<BatchContact>& contacts,
                                   const std::vector<BatchCalendarEvent>& events,
                                   const std::vector<BatchCommitment>& commitments,
                                   const std::vector<BatchMemory>& memories) {
    ChannelSyncBatch batch;
    batch.messages = messages;
    batch.contacts = contacts;
    batch.calendar_events = events;
    batch.commitments = commitments;
    batch.memories = memories;
    return batch;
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
  ChannelSyncBatch batch = batch_of(messages, contacts, events, commitments, memories);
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

TEST_F(ChannelSyncTest, AReSyncChangesOnlyWhatTheUpsertAllows) {
  exec("INSERT INTO identities (id, canonical_name) VALUES (7, 'Ann');");
  BatchMessage first = message("m1");
  first.sender_identity_id = 7;
  first.recipients_json = "[1]";
  apply_ok({first});
  exec("UPDATE channel_messages_index SET classification_status = 'done', classification_attempts = 3, is_bulk = 0;");
  const std::string item_before = row("SELECT * FROM content_items");

  BatchMessage again = first;
  again.sender_identity_id.reset();
  again.channel_type = "slack";  // another source type: the item is still the stored one
  again.received_at = "2026-03-10T11:55:00Z";
  again.sender_raw = "Other <other@x.org>";
  again.body = "changed body";
  again.subject = "changed";
  again.interruption_level = 9;
  again.reply_needed = false;
  again.waiting_on_user = true;
  again.direction = "outbound";
  again.recipients_json = "[2]";
  again.thread_id = "th-2";
  apply_ok({again});

  EXPECT_EQ(number("SELECT COUNT(*) FROM content_items"), 1);
  EXPECT_EQ(row("SELECT * FROM content_items"), item_before);
  EXPECT_EQ(index_row("m1",
                      "sender_identity_id, channel_type, received_at, sender_raw, sender_email_lower, "
                      "interruption_level, reply_needed, waiting_on_user, direction, recipients_json, thread_id, "
                      "classification_status, classification_attempts"),
            "7|email|2026-03-10T11:50:00Z|Ann Lee <Ann@Firm.com>|ann@firm.com|2|1|1|outbound|[2]|th-2|pending|0");

  // A flip seen in an old copy leaves the classification alone.
  exec("UPDATE channel_messages_index SET classification_status = 'done', classification_attempts = 3;");
  again.direction = "inbound";
  again.received_at = "2026-02-08T12:00:00Z";
  apply_ok({again});
  EXPECT_EQ(index_row("m1", "direction, classification_status, classification_attempts"), "inbound|done|3");
}

TEST_F(ChannelSyncTest, AccountLabelsGrowByWholeLines) {
  struct Step {
    std::optional<std::string> label;
    std::string stored;
  };
  const Step steps[] = {
      {std::nullopt, "NULL"},
      {"a.lee@firm.com", "a.lee@firm.com"},
      {"b@home.org", "a.lee@firm.com\nb@home.org"},
      {"a.lee@firm.com", "a.lee@firm.com\nb@home.org"},
      {std::nullopt, "a.lee@firm.com\nb@home.org"},
      {"lee@firm.com", "a.lee@firm.com\nb@home.org\nlee@firm.com"},  // a suffix of a line is not that line
      {"b@home.org", "a.lee@firm.com\nb@home.org\nlee@firm.com"},
  };
  for (const Step& step : steps) {
    BatchMessage m = message("m1");
    m.account_label = step.label;
    apply_ok({m});
    EXPECT_EQ(index_row("m1", "account_label"), step.stored) << step.label.value_or("<none>");
  }
}

TEST_F(ChannelSyncTest, OnlyRecentMessagesWaitForClassification) {
  using std::chrono::seconds;
  struct Case {
    std::string received_at;
    std::string status;
  };
  const Case cases[] = {
      {at(kNow - minutes(10)), "pending"},
      {at(kNow - days(7)), "pending"},
      {at(kNow - days(7) - seconds(1)), "NULL"},
      {at(kNow - days(8)), "NULL"},
      {at(kNow + hours(1)), "pending"},
      {at(kNow + hours(1) + seconds(1)), "NULL"},
      {at(kNow + hours(2)), "NULL"},
      {"2026-03-10T07:00:00-05:00", "pending"},
      {"last tuesday", "NULL"},
  };
  std::vector<BatchMessage> messages;
  for (const Case& c : cases) messages.push_back(message("m" + std::to_string(&c - cases), c.received_at));
  apply_ok(messages);
  for (const Case& c : cases)
    EXPECT_EQ(index_row("m" + std::to_string(&c - cases), "classification_status"), c.status) << c.received_at;
}

TEST_F(ChannelSyncTest, TheUsersOwnAddressesMakeAMessageOutbound) {
  exec(
      "INSERT INTO local_imap_accounts (label, host, port, username, password, created_at, updated_at) "
      "VALUES ('Work', 'imap.x', 993, '  Me@Firm.com ', 'p', 'c', 'u'), ('Blank', 'imap.y', 993, '  ', 'p', 'c', "
      "'u');");
  std::vector<BatchMessage> messages = {message("own-imap"), message("own-label"), message("other"),
                                        message("no-address")};
  messages[0].sender_raw = "Me <me@firm.COM>";
  messages[1].sender_raw = "home@x.org";
  messages[1].account_label = " HOME@X.ORG ";
  messages[2].direction = "Inbound";
  messages[3].sender_raw = "Ann";
  messages[3].direction = "weird";
  apply_ok(messages);
  EXPECT_EQ(rows("SELECT server_id || '=' || direction FROM channel_messages_index ORDER BY id"),
            (std::vector<std::string>{"own-imap=outbound", "own-label=outbound", "other=Inbound", "no-address=weird"}));
}

TEST_F(ChannelSyncTest, BulkFlagFromTheSenderOrTheBody) {
  std::vector<BatchMessage> messages = {message("auto"), message("footer"), message("person")};
  messages[0].sender_raw = "Shop <no-reply@shop.com>";
  messages[1].body = "Monthly news. Manage your preferences.";
  apply_ok(messages);
  EXPECT_EQ(rows("SELECT server_id || '=' || is_bulk FROM channel_messages_index ORDER BY id"),
            (std::vector<std::string>{"auto=1", "footer=1", "person=0"}));
}

TEST_F(ChannelSyncTest, ItemTimesAreStoredInUtc) {
  std::vector<BatchMessage> messages = {message("late", "2026-03-09T21:30:00-05:00"), message("odd", "yesterday")};
  apply_ok(messages);
  EXPECT_EQ(rows("SELECT source_id || '=' || timestamp FROM content_items ORDER BY source_id"),
            (std::vector<std::string>{"late=2026-03-10T02:30:00+00:00", "odd=yesterday"}));
  EXPECT_EQ(rows("SELECT received_at FROM channel_messages_index ORDER BY id"),
            (std::vector<std::string>{"2026-03-09T21:30:00-05:00", "yesterday"}));
}

TEST_F(ChannelSyncTest, TombstonesDeleteByKindAndSkipUnknownKinds) {
  std::vector<BatchContact> contacts(1);
  contacts[0].server_contact_id = "c1";
  contacts[0].updated_at = "u";
  std::vector<BatchCalendarEvent> events(1);
  events[0] = {"ev1", "s", "e", "u", std::nullopt, std::nullopt, R"(["a@x.org"])"};
  std::vector<BatchCommitment> commitments(1);
  commitments[0] = {"k1", "d", "c", "u"};
  std::vector<BatchMemory> memories(1);
  memories[0] = {"mem1", "LOW", "text", "c", "u"};
  std::vector<BatchMessage> messages = {message("m1"), message("m2")};
  messages[1].thread_id = "th-2";
  apply_ok(batch_of(messages, contacts, events, commitments, memories));
  exec(
      "INSERT INTO identities (id, canonical_name) VALUES (3, 'Ann');"
      "INSERT INTO contact_sightings (identity_id, source_kind, observed_at, content_item_id) "
      "SELECT 3, 'mail', 'now', content_item_id FROM channel_messages_index WHERE server_id = 'm1';");

  const std::vector<BatchTombstone> tombstones = {
      {"message", "m1"},  {"contact", "c1"},           {"calendar_event", "ev1"},
      {"thread", "th-2"}, {"commitment", "k1"},        {"memory", "mem1"},
      {"Message", "m2"},  {"message", "never-stored"}, {"thread", "never-stored"}};
  vantlecor::test::LogCapture log;
  ChannelSyncBatch deletes;
  deletes.tombstones = tombstones;
  apply_ok(deletes);

  EXPECT_EQ(rows("SELECT server_id FROM channel_messages_index"), std::vector<std::string>{"m2"});
  EXPECT_EQ(rows("SELECT source_id FROM content_items"), std::vector<std::string>{"m2"});
  EXPECT_EQ(number("SELECT COUNT(*) FROM contact_sightings"), 0);
  EXPECT_EQ(number("SELECT (SELECT COUNT(*) FROM channel_contacts) + (SELECT COUNT(*) FROM channel_calendar_events) + "
                   "(SELECT COUNT(*) FROM channel_event_attendees) + (SELECT COUNT(*) FROM channel_commitments) + "
                   "(SELECT COUNT(*) FROM channel_memories)"),
            0);
  EXPECT_EQ(rows("SELECT server_thread_id FROM channel_threads"), std::vector<std::string>{})
      << "th-1 lost its only message, th-2 was deleted";
  auto warning = log.find("apply_channel_sync_bundle: unknown tombstone kind — skipped");
  ASSERT_TRUE(warning.has_value());
  EXPECT_EQ(warning->level, log::Level::Warn);
  EXPECT_EQ(warning->target, "vantlecor_desktop_lib::storage");
  EXPECT_EQ(warning->fields["entity_kind"], "Message");
}

TEST_F(ChannelSyncTest, MessageTombstonesUpdateTheirThreads) {
  std::vector<BatchMessage> messages = {message("in", at(kNow - hours(3))), message("out", at(kNow - hours(2))),
                                        message("other", at(kNow - hours(1)))};
  messages[1].direction = "outbound";
  messages[1].sender_raw = "me@x.org";
  messages[2].thread_id = "th-9";
  apply_ok(messages);
  EXPECT_EQ(row("SELECT waiting_on_user, participant_emails_json FROM channel_threads WHERE server_thread_id = 'th-1'"),
            "0|[\"ann@firm.com\",\"me@x.org\"]");

  std::vector<BatchTombstone> tombstones = {{"message", "out"}};
  ChannelSyncBatch batch;
  batch.tombstones = tombstones;
  apply_ok(batch);
  EXPECT_EQ(row("SELECT waiting_on_user, participant_emails_json FROM channel_threads WHERE server_thread_id = 'th-1'"),
            "1|[\"ann@firm.com\"]");
  EXPECT_EQ(rows("SELECT email_lower FROM channel_thread_participants p JOIN channel_threads t ON t.id = p.thread_id "
                 "WHERE t.server_thread_id = 'th-1'"),
            std::vector<std::string>{"ann@firm.com"});

  tombstones = {{"message", "in"}};
  batch.tombstones = tombstones;
  apply_ok(batch);
  EXPECT_EQ(rows("SELECT server_thread_id FROM channel_threads"), std::vector<std::string>{"th-9"});
  EXPECT_EQ(number("SELECT COUNT(*) FROM channel_thread_participants"), 1);
}

TEST_F(ChannelSyncTest, EmptyAndCursorOnlyBatches) {
  apply_ok({message("m1")});
  const auto before = dump();
  apply_ok(ChannelSyncBatch{});
  EXPECT_EQ(dump(), before);

  ChannelSyncBatch cursor_only;
  cursor_only.next_cursor = "";
  apply_ok(cursor_only);
  EXPECT_EQ(cursor(), "");
  cursor_only.next_cursor = "c2";
  apply_ok(cursor_only);
  EXPECT_EQ(cursor(), "c2");
  auto after = dump();
  std::erase_if(after, [](const std::string& line) { return line.starts_with("sync_state: channel_sync_cursor|"); });
  EXPECT_EQ(after, before);
}

// A batch touching every table, its last statement a memory tombstone.
class ChannelSyncFailureTest : public ChannelSyncTest {
 protected:
  void SetUp() override {
    ChannelSyncTest::SetUp();
    contacts_[0].server_contact_id = "c1";
    contacts_[0].updated_at = "u";
    events_[0] = {"ev1", "s", "e", "u", std::nullopt, std::nullopt, R"(["a@x.org"])"};
    commitments_[0] = {"k1", "d", "c", "u"};
    memories_[0] = {"mem1", "LOW", "text", "c", "u"};
    batch_ = batch_of(messages_, contacts_, events_, commitments_, memories_);
    batch_.tombstones = tombstones_;
    batch_.next_cursor = "new";
    // Something to lose: a stored message with a sighting, a memory and the cursor.
    ChannelSyncBatch seed;
    std::vector<BatchMessage> old = {message("old")};
    seed.messages = old;
    seed.memories = memories_;
    seed.next_cursor = "old";
    apply_ok(seed);
    exec(
        "INSERT INTO identities (id, canonical_name) VALUES (3, 'Ann');"
        "INSERT INTO contact_sightings (identity_id, source_kind, observed_at, content_item_id) "
        "SELECT 3, 'mail', 'then', content_item_id FROM channel_messages_index WHERE server_id = 'old';");
  }
  void fail_on(const std::string& when_table) {
    exec("CREATE TEMP TRIGGER sync_fail " + when_table + " BEGIN SELECT RAISE(ABORT, 'blocked'); END;");
  }

  std::vector<BatchMessage> messages_ = {message("m1")};
  std::vector<BatchContact> contacts_ = std::vector<BatchContact>(1);
  std::vector<BatchCalendarEvent> events_ = std::vector<BatchCalendarEvent>(1);
  std::vector<BatchCommitment> commitments_ = std::vector<BatchCommitment>(1);
  std::vector<BatchMemory> memories_ = std::vector<BatchMemory>(1);
  std::vector<BatchTombstone> tombstones_ = {{"message", "old"}, {"contact", "c1"}, {"memory", "mem1"}};
  ChannelSyncBatch batch_;
};

TEST_F(ChannelSyncFailureTest, AFailedLastStatementLeavesEveryTableAsItWas) {
  const auto before = dump();
  fail_on("BEFORE DELETE ON channel_memories");
  auto st = apply(batch_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().chain(), "tombstone: delete memory: blocked");
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(cursor(), "old");
}

TEST_F(ChannelSyncFailureTest, EachStepNamesItselfOverTheDatabaseError) {
  struct Case {
    std::string trigger;
    std::string error;
  };
  const Case cases[] = {
      {"BEFORE INSERT ON content_items", "insert content_items for channel message: blocked"},
      {"BEFORE INSERT ON channel_messages_index", "upsert channel_messages_index: blocked"},
      {"BEFORE INSERT ON channel_contacts", "upsert channel_contact: blocked"},
      {"BEFORE INSERT ON channel_calendar_events", "upsert channel_calendar_event: blocked"},
      {"BEFORE INSERT ON channel_event_attendees", "insert into channel_event_attendees: blocked"},
      {"BEFORE INSERT ON channel_threads",
       "recompute thread th-1 during sync: upsert channel_thread (recompute): blocked"},
      {"BEFORE INSERT ON channel_commitments", "upsert channel_commitment: blocked"},
      {"BEFORE UPDATE ON channel_memories", "upsert channel_memory: blocked"},
      {"BEFORE DELETE ON contact_sightings", "tombstone: delete contact_sightings: blocked"},
      {"BEFORE DELETE ON content_items", "tombstone: delete content_item: blocked"},
      {"BEFORE DELETE ON channel_contacts", "tombstone: delete contact: blocked"},
      {"BEFORE INSERT ON sync_state", "advance channel_sync_cursor: blocked"},
      {"BEFORE UPDATE ON sync_state", "advance channel_sync_cursor: blocked"},
  };
  const auto before = dump();
  for (const Case& c : cases) {
    fail_on(c.trigger);
    auto st = apply(batch_);
    exec("DROP TRIGGER sync_fail;");
    ASSERT_FALSE(st) << c.trigger;
    EXPECT_EQ(st.error().chain(), c.error) << c.trigger;
    EXPECT_EQ(dump(), before) << c.trigger;
  }
}

TEST_F(ChannelSyncFailureTest, APoisonedWriterWritesNothing) {
  storage_->writer.poison();
  auto st = apply(batch_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().chain(), "lock poisoned: poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace vantlecor::storage::test
