// The one write path for communication from outside: a batch of synced or fetched messages,
// contacts, calendar events, commitments, memories and deletions, stored in one transaction
// together with the sync cursor. Holds the storage writer lock for the whole batch, thread
// recomputation included; call it on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "storage/database.h"

namespace vantlecor::storage {

struct BatchMessage {
  std::optional<std::int64_t> sender_identity_id;
  std::string server_id;
  std::string channel_type;
  std::string sender_raw;
  std::string body;
  std::string received_at;  // RFC 3339
  std::string direction;
  std::optional<std::string> subject;
  std::optional<std::string> thread_id;
  std::optional<std::string> recipients_json;
  std::optional<std::string> account_label;  // the one mailbox this copy came from
  std::int64_t interruption_level = 0;
  bool reply_needed = false;
  bool waiting_on_user = false;
};

struct BatchContact {
  std::optional<std::int64_t> identity_id;
  std::optional<std::int64_t> relationship_tier;
  std::optional<double> relationship_strength;
  std::string server_contact_id;
  std::string updated_at;
  std::optional<std::string> display_name;
  std::optional<std::string> email_address;
  std::optional<std::string> last_seen_at;
  std::optional<std::string> identifiers_json;
  bool is_vip = false;
};

struct BatchCalendarEvent {
  std::string server_event_id;
  std::string start_at;
  std::string end_at;
  std::string updated_at;
  std::optional<std::string> title;
  std::optional<std::string> organizer_email;
  std::optional<std::string> attendees_json;
  std::optional<std::string> description;
  std::optional<std::string> location;
  bool is_recurring = false;
  bool all_day = false;
};

struct BatchCommitment {
  std::string server_commitment_id;
  std::string description;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> due_date;
  std::optional<std::string> committed_by;
  std::optional<std::string> related_thread_id;
  std::optional<std::string> source_item_id;
  std::optional<std::string> contact_id;
  std::optional<std::string> contact_display_name;
  bool is_complete = false;
};

struct BatchMemory {
  std::string server_memory_id;
  std::string sensitivity_tier;
  std::string content;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> entity_hash;
  std::optional<std::string> topic_key;
  std::optional<std::string> memory_kind;
};

struct BatchTombstone {
  std::string entity_kind;  // "message", "contact", "calendar_event", "thread", "commitment", "memory"
  std::string entity_id;    // the entity's server id
};

// A view over the caller's records for one apply; they must outlive the call.
struct ChannelSyncBatch {
  std::span<const BatchMessage> messages;
  std::span<const BatchContact> contacts;
  std::span<const BatchCalendarEvent> calendar_events;
  std::span<const BatchCommitment> commitments;
  std::span<const BatchMemory> memories;
  std::span<const BatchTombstone> tombstones;
  std::optional<std::string_view> next_cursor;  // an empty text still counts as a cursor
};

// Writes the whole batch and the cursor, or nothing. Errors read "{step}: {database error}".
// "Now" is read once from `clock` for the batch and once per thread recomputation.
base::Status apply_channel_sync_bundle(GuardedConnection& writer, const ChannelSyncBatch& batch,
                                       const base::Clock& clock = base::real_clock());

}  // namespace vantlecor::storage
