#include "storage/channel_sync.h"

#include <fmt/format.h>

#include <chrono>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/hash.h"
#include "base/log.h"
#include "base/text.h"
#include "base/time.h"
#include "base/uuid.h"
#include "storage/content_items.h"
#include "storage/embeddings.h"
#include "storage/errors.h"
#include "storage/join_sync.h"
#include "storage/query_rows.h"
#include "storage/sender_address.h"
#include "storage/thread_state.h"
#include "storage/transaction.h"
#include "storage/write_steps.h"

namespace vantlecor::storage {
namespace {

constexpr std::string_view kOwnerAddressSql =
    "SELECT LOWER(TRIM(username)) FROM local_imap_accounts WHERE username IS NOT NULL AND TRIM(username) <> ''";

constexpr std::string_view kIndexItemSql = "SELECT content_item_id FROM channel_messages_index WHERE server_id = ?1";
constexpr std::string_view kItemBySourceSql = "SELECT id FROM content_items WHERE source_type = ?1 AND source_id = ?2";
constexpr std::string_view kInsertItemSql =
    "INSERT INTO content_items (id, source_type, source_id, timestamp, app_name, title, text_content, "
    "source_metadata, hash_for_dedup) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '{}', ?8)";

// A re-sync keeps what the local classifier and the first copy own: the item, the sender,
// the receive time, the interruption level and the reply-needed flag. A copy whose direction
// flipped is re-opened for classification when it is itself recent enough to classify.
constexpr std::string_view kUpsertMessageSql =
    "INSERT INTO channel_messages_index (content_item_id, server_id, channel_type, received_at, "
    "sender_identity_id, sender_raw, sender_email_lower, thread_id, interruption_level, reply_needed, "
    "waiting_on_user, direction, recipients_json, is_bulk, classification_status, account_label) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16) "
    "ON CONFLICT(server_id) DO UPDATE SET "
    "sender_identity_id = COALESCE(excluded.sender_identity_id, sender_identity_id), "
    "waiting_on_user = excluded.waiting_on_user, "
    "thread_id = excluded.thread_id, "
    "direction = excluded.direction, "
    "recipients_json = excluded.recipients_json, "
    "account_label = CASE "
    "WHEN excluded.account_label IS NULL THEN account_label "
    "WHEN account_label IS NULL THEN excluded.account_label "
    "WHEN instr(char(10) || account_label || char(10), char(10) || excluded.account_label || char(10)) > 0 "
    "THEN account_label "
    "ELSE account_label || char(10) || excluded.account_label END, "
    "is_bulk = COALESCE(excluded.is_bulk, is_bulk), "
    "classification_status = CASE WHEN direction IS NOT excluded.direction "
    "AND excluded.classification_status IS NOT NULL THEN 'pending' ELSE classification_status END, "
    "classification_attempts = CASE WHEN direction IS NOT excluded.direction "
    "AND excluded.classification_status IS NOT NULL THEN 0 ELSE classification_attempts END";

constexpr std::string_view kUpsertContactSql =
    "INSERT INTO channel_contacts (server_contact_id, identity_id, display_name, email_address, "
    "relationship_tier, is_vip, relationship_strength, last_seen_at, identifiers_json, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
    "ON CONFLICT(server_contact_id) DO UPDATE SET "
    "identity_id = COALESCE(excluded.identity_id, channel_contacts.identity_id), "
    "display_name = excluded.display_name, email_address = excluded.email_address, "
    "relationship_tier = excluded.relationship_tier, is_vip = excluded.is_vip, "
    "relationship_strength = excluded.relationship_strength, last_seen_at = excluded.last_seen_at, "
    "identifiers_json = excluded.identifiers_json, updated_at = excluded.updated_at";

constexpr std::string_view kUpsertEventSql =
    "INSERT INTO channel_calendar_events (server_event_id, title, start_at, end_at, organizer_email, "
    "attendees_json, description, location, is_recurring, all_day, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
    "ON CONFLICT(server_event_id) DO UPDATE SET "
    "title = excluded.title, start_at = excluded.start_at, end_at = excluded.end_at, "
    "organizer_email = excluded.organizer_email, attendees_json = excluded.attendees_json, "
    "description = excluded.description, location = excluded.location, is_recurring = excluded.is_recurring, "
    "all_day = excluded.all_day, updated_at = excluded.updated_at";

constexpr std::string_view kUpsertCommitmentSql =
    "INSERT INTO channel_commitments (server_commitment_id, description, due_date, committed_by, is_complete, "
    "related_thread_id, related_identity_id, created_at, updated_at, source_item_id, contact_id, "
    "contact_display_name) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7, ?8, ?9, ?10, ?11) "
    "ON CONFLICT(server_commitment_id) DO UPDATE SET "
    "description = excluded.description, due_date = excluded.due_date, is_complete = excluded.is_complete, "
    "related_thread_id = excluded.related_thread_id, updated_at = excluded.updated_at, "
    "source_item_id = excluded.source_item_id, contact_id = excluded.contact_id, "
    "contact_display_name = excluded.contact_display_name";

constexpr std::string_view kUpsertMemorySql =
    "INSERT INTO channel_memories (server_memory_id, entity_hash, topic_key, memory_kind, sensitivity_tier, "
    "content, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
    "ON CONFLICT(server_memory_id) DO UPDATE SET "
    "entity_hash = excluded.entity_hash, topic_key = excluded.topic_key, memory_kind = excluded.memory_kind, "
    "sensitivity_tier = excluded.sensitivity_tier, content = excluded.content, updated_at = excluded.updated_at";

constexpr std::string_view kMessageTombstoneLookupSql =
    "SELECT content_item_id, thread_id FROM channel_messages_index WHERE server_id = ?1";

// A thread whose last message was deleted keeps no row; its participants go by cascade.
constexpr std::string_view kDeleteEmptiedThreadSql =
    "DELETE FROM channel_threads WHERE server_thread_id = ?1 "
    "AND NOT EXISTS (SELECT 1 FROM channel_messages_index WHERE thread_id = ?1)";

constexpr std::string_view kAdvanceCursorSql =
    "INSERT INTO sync_state (key, value, updated_at) "
    "VALUES ('channel_sync_cursor', ?1, strftime('%Y-%m-%dT%H:%M:%SZ','now')) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at";

// Tombstone kinds that delete one row by its server id.
struct SimpleTombstone {
  std::string_view kind;
  std::string_view sql;
  std::string_view context;
};
constexpr std::array<SimpleTombstone, 5> kSimpleTombstones = {{
    {"contact", "DELETE FROM channel_contacts WHERE server_contact_id = ?1", "tombstone: delete contact"},
    {"calendar_event", "DELETE FROM channel_calendar_events WHERE server_event_id = ?1",
     "tombstone: delete calendar_event"},
    {"thread", "DELETE FROM channel_threads WHERE server_thread_id = ?1", "tombstone: delete thread"},
    {"commitment", "DELETE FROM channel_commitments WHERE server_commitment_id = ?1", "tombstone: delete commitment"},
    {"memory", "DELETE FROM channel_memories WHERE server_memory_id = ?1", "tombstone: delete memory"},
}};

constexpr auto kClassifyFuture = std::chrono::seconds(-3'600);  // at most an hour ahead
constexpr auto kClassifyPast = std::chrono::seconds(604'800);   // at most seven days old

SourceType channel_source_type(std::string_view channel_type) {
  const std::string lower = base::to_lower(channel_type);
  if (lower == "sms" || lower == "twilio" || lower == "imessage") return SourceType::ChannelSms;
  if (lower == "slack") return SourceType::ChannelSlack;
  if (lower == "teams" || lower == "microsoftteams") return SourceType::ChannelTeams;
  if (lower == "whatsapp") return SourceType::ChannelWhatsApp;
  return SourceType::ChannelEmail;
}

base::Result<std::unordered_set<std::string>> owner_addresses(const Connection& conn) {
  static constexpr QueryTexts kTexts{
      .prepare = "prepare owner address lookup", .collect = "read owner address", .query = "query owner addresses"};
  auto stmt = VTRY(prepare_query(conn, kOwnerAddressSql, kTexts));
  std::unordered_set<std::string> out;
  VTRY(collect_rows(stmt, kTexts, [&](const Statement& s) -> base::Status {
    out.insert(VTRY(text_column(s, 0)));
    return {};
  }));
  return out;
}

// The statements of one apply, each prepared on first use and reused for the batch.
struct SyncSteps {
  explicit SyncSteps(const Connection& c)
      : index_item(c, kIndexItemSql, "content_items dedup check"),
        item_by_source(c, kItemBySourceSql, "content_items dedup check"),
        insert_item(c, kInsertItemSql, "insert content_items for channel message"),
        upsert_message(c, kUpsertMessageSql, "upsert channel_messages_index"),
        upsert_contact(c, kUpsertContactSql, "upsert channel_contact"),
        upsert_event(c, kUpsertEventSql, "upsert channel_calendar_event"),
        upsert_commitment(c, kUpsertCommitmentSql, "upsert channel_commitment"),
        upsert_memory(c, kUpsertMemorySql, "upsert channel_memory"),
        tombstone_lookup(c, kMessageTombstoneLookupSql, "tombstone: look up content_item_id"),
        delete_sightings(c, "DELETE FROM contact_sightings WHERE content_item_id = ?1",
                         "tombstone: delete contact_sightings"),
        delete_item(c, "DELETE FROM content_items WHERE id = ?1", "tombstone: delete content_item"),
        delete_index_row(c, "DELETE FROM channel_messages_index WHERE server_id = ?1",
                         "tombstone: delete message index row"),
        delete_emptied_thread(c, kDeleteEmptiedThreadSql, "tombstone: delete emptied thread"),
        advance_cursor(c, kAdvanceCursorSql, "advance channel_sync_cursor") {}

  WriteStep index_item, item_by_source, insert_item, upsert_message, upsert_contact, upsert_event, upsert_commitment,
      upsert_memory, tombstone_lookup, delete_sightings, delete_item, delete_index_row, delete_emptied_thread,
      advance_cursor;
};

// The content item of a message: the one its index row already points at, else the one of
// the same source, else a new one.
base::Result<std::string> message_content_item(SyncSteps& steps, const BatchMessage& m, SourceType source_type) {
  if (VTRY(steps.index_item.run([&](Statement& s) { s.bind(1, m.server_id); })))
    return steps.index_item.statement().column_text(0);
  const std::string_view type_name = source_type_name(source_type);
  if (VTRY(steps.item_by_source.run([&](Statement& s) { s.bind(1, type_name).bind(2, m.server_id); })))
    return steps.item_by_source.statement().column_text(0);
  std::string id = base::uuid_v7();
  // Stored item times are UTC text so they order with every other item; an unreadable time
  // is kept as given.
  auto parsed = base::parse_rfc3339(m.received_at);
  const std::string timestamp = parsed ? content_timestamp_text(*parsed) : m.received_at;
  VTRY(steps.insert_item.run([&](Statement& s) {
    s.bind(1, id).bind(2, type_name).bind(3, m.server_id).bind(4, timestamp).bind(5, m.channel_type);
    bind_optional(s, 6, m.subject);
    s.bind(7, m.body).bind(8, base::sha256_hex(m.body));
  }));
  return id;
}

bool is_owner_sender(const std::optional<std::string>& sender, const BatchMessage& m,
                     const std::unordered_set<std::string>& owners) {
  if (!sender) return false;
  const std::string address = base::ascii_lower(base::trim_unicode(*sender));
  if (owners.contains(address)) return true;
  return m.account_label && base::ascii_iequals(base::trim_unicode(*m.account_label), address);
}

std::optional<std::string_view> classification_status(std::string_view received_at, base::SystemTime now) {
  auto at = base::parse_rfc3339(received_at);
  if (!at) return std::nullopt;
  const auto age = now - *at;
  if (age >= kClassifyFuture && age <= kClassifyPast) return "pending";
  return std::nullopt;
}

bool is_thread_key(const std::optional<std::string>& thread_id) {
  return thread_id && !base::trim_unicode(*thread_id).empty();
}

base::Status apply_message(SyncSteps& steps, const BatchMessage& m, const std::unordered_set<std::string>& owners,
                           base::SystemTime now, std::set<std::string>& touched_threads) {
  const std::string item_id = VTRY(message_content_item(steps, m, channel_source_type(m.channel_type)));
  const std::optional<std::string> sender = extract_sender_email(m.sender_raw);
  const std::string_view direction = is_owner_sender(sender, m, owners) ? std::string_view("outbound") : m.direction;
  const bool bulk = is_bulk_message(sender, m.body);
  const std::optional<std::string_view> status = classification_status(m.received_at, now);
  VTRY(steps.upsert_message.run([&](Statement& s) {
    s.bind(1, item_id).bind(2, m.server_id).bind(3, m.channel_type).bind(4, m.received_at);
    bind_optional(s, 5, m.sender_identity_id);
    s.bind(6, m.sender_raw);
    bind_optional(s, 7, sender);
    bind_optional(s, 8, m.thread_id);
    s.bind(9, m.interruption_level)
        .bind(10, std::int64_t{m.reply_needed})
        .bind(11, std::int64_t{m.waiting_on_user})
        .bind(12, direction);
    bind_optional(s, 13, m.recipients_json);
    s.bind(14, std::int64_t{bulk});
    bind_optional(s, 15, status);
    bind_optional(s, 16, m.account_label);
  }));
  if (is_thread_key(m.thread_id)) touched_threads.insert(*m.thread_id);
  return {};
}

base::Status apply_calendar_event(SyncSteps& steps, const Connection& conn, const BatchCalendarEvent& e) {
  VTRY(steps.upsert_event.run([&](Statement& s) {
    s.bind(1, e.server_event_id);
    bind_optional(s, 2, e.title);
    s.bind(3, e.start_at).bind(4, e.end_at);
    bind_optional(s, 5, e.organizer_email);
    bind_optional(s, 6, e.attendees_json);
    bind_optional(s, 7, e.description);
    bind_optional(s, 8, e.location);
    s.bind(9, std::int64_t{e.is_recurring}).bind(10, std::int64_t{e.all_day}).bind(11, e.updated_at);
  }));
  const std::optional<std::string_view> attendees =
      e.attendees_json ? std::optional<std::string_view>(*e.attendees_json) : std::nullopt;
  return resolve_id_for_join_sync(conn, kCalendarAttendeesJoin, e.server_event_id, attendees);
}

base::Status recompute_threads(const Connection& conn, const std::set<std::string>& threads, const base::Clock& clock) {
  for (const std::string& id : threads)
    if (auto st = recompute_thread_state(conn, id, clock); !st)
      return base::fail(base::Error::wrap(fmt::format("recompute thread {} during sync", id), std::move(st).error()));
  return {};
}

// Deletes a message with its content item, embeddings and sightings, noting its thread.
base::Status apply_message_tombstone(SyncSteps& steps, const Connection& conn, const std::string& server_id,
                                     std::set<std::string>& emptied_threads) {
  std::optional<std::string> item_id;
  if (VTRY(steps.tombstone_lookup.run([&](Statement& s) { s.bind(1, server_id); }))) {
    const Statement& row = steps.tombstone_lookup.statement();
    item_id = nullable_text(row, 0);
    if (auto thread = nullable_text(row, 1); is_thread_key(thread)) emptied_threads.insert(std::move(*thread));
  }
  if (item_id) {
    VTRY(delete_item_embeddings(conn, std::span<const std::string>(&*item_id, 1), /*clear_channel_index=*/false));
    VTRY(steps.delete_sightings.run([&](Statement& s) { s.bind(1, *item_id); }));
    VTRY(steps.delete_item.run([&](Statement& s) { s.bind(1, *item_id); }));
  }
  VTRY(steps.delete_index_row.run([&](Statement& s) { s.bind(1, server_id); }));
  return {};
}

base::Status apply_tombstones(SyncSteps& steps, const Connection& conn, std::span<const BatchTombstone> tombstones,
                              const base::Clock& clock) {
  std::set<std::string> message_threads;
  std::vector<std::optional<WriteStep>> simple(kSimpleTombstones.size());
  for (const BatchTombstone& t : tombstones) {
    if (t.entity_kind == "message") {
      VTRY(apply_message_tombstone(steps, conn, t.entity_id, message_threads));
      continue;
    }
    const auto* kind = std::ranges::find(kSimpleTombstones, t.entity_kind, &SimpleTombstone::kind);
    if (kind == kSimpleTombstones.end()) {
      log::warn(kStorageTarget, "apply_channel_sync_bundle: unknown tombstone kind — skipped",
                {log::text("entity_kind", t.entity_kind)});
      continue;
    }
    auto& step = simple[static_cast<std::size_t>(kind - kSimpleTombstones.begin())];
    if (!step) step.emplace(conn, kind->sql, std::string(kind->context));
    VTRY(step->run([&](Statement& s) { s.bind(1, t.entity_id); }));
  }
  // The threads that lost messages are derived again; one left empty loses its row.
  VTRY(recompute_threads(conn, message_threads, clock));
  for (const std::string& id : message_threads)
    VTRY(steps.delete_emptied_thread.run([&](Statement& s) { s.bind(1, id); }));
  return {};
}

base::Status apply_in_transaction(const Connection& conn, const ChannelSyncBatch& batch, const base::Clock& clock) {
  const base::SystemTime now = clock.now();
  const auto owners = VTRY(owner_addresses(conn));
  SyncSteps steps(conn);

  std::set<std::string> touched_threads;  // ascending byte order
  for (const BatchMessage& m : batch.messages) VTRY(apply_message(steps, m, owners, now, touched_threads));

  for (const BatchContact& c : batch.contacts)
    VTRY(steps.upsert_contact.run([&](Statement& s) {
      s.bind(1, c.server_contact_id);
      bind_optional(s, 2, c.identity_id);
      bind_optional(s, 3, c.display_name);
      bind_optional(s, 4, c.email_address);
      bind_optional(s, 5, c.relationship_tier);
      s.bind(6, std::int64_t{c.is_vip});
      bind_optional(s, 7, c.relationship_strength);
      bind_optional(s, 8, c.last_seen_at);
      bind_optional(s, 9, c.identifiers_json);
      s.bind(10, c.updated_at);
    }));

  for (const BatchCalendarEvent& e : batch.calendar_events) VTRY(apply_calendar_event(steps, conn, e));

  VTRY(recompute_threads(conn, touched_threads, clock));

  for (const BatchCommitment& c : batch.commitments)
    VTRY(steps.upsert_commitment.run([&](Statement& s) {
      s.bind(1, c.server_commitment_id).bind(2, c.description);
      bind_optional(s, 3, c.due_date);
      bind_optional(s, 4, c.committed_by);
      s.bind(5, std::int64_t{c.is_complete});
      bind_optional(s, 6, c.related_thread_id);
      s.bind(7, c.created_at).bind(8, c.updated_at);
      bind_optional(s, 9, c.source_item_id);
      bind_optional(s, 10, c.contact_id);
      bind_optional(s, 11, c.contact_display_name);
    }));

  for (const BatchMemory& m : batch.memories)
    VTRY(steps.upsert_memory.run([&](Statement& s) {
      s.bind(1, m.server_memory_id);
      bind_optional(s, 2, m.entity_hash);
      bind_optional(s, 3, m.topic_key);
      bind_optional(s, 4, m.memory_kind);
      s.bind(5, m.sensitivity_tier).bind(6, m.content).bind(7, m.created_at).bind(8, m.updated_at);
    }));

  VTRY(apply_tombstones(steps, conn, batch.tombstones, clock));

  if (batch.next_cursor) VTRY(steps.advance_cursor.run([&](Statement& s) { s.bind(1, *batch.next_cursor); }));
  return {};
}

}  // namespace

base::Status apply_channel_sync_bundle(GuardedConnection& writer, const ChannelSyncBatch& batch,
                                       const base::Clock& clock) {
  auto guard = writer.lock();
  if (guard.poisoned()) return base::fail(lock_poisoned_error(std::move(guard)));
  const Connection& conn = *guard;
  auto tx = Transaction::begin(conn);
  if (!tx) return base::fail(base::Error::wrap("begin sync bundle transaction", std::move(tx).error()));
  VTRY(apply_in_transaction(conn, batch, clock));  // the transaction rolls back as it goes
  if (auto st = tx->commit(); !st)
    return base::fail(base::Error::wrap("commit sync bundle transaction", std::move(st).error()));
  return {};
}

}  // namespace vantlecor::storage
