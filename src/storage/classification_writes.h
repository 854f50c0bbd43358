// The classifier's writes to the message index and the rows it derives from a message: the
// outcome of a classification (done, a failed attempt, the level and inbox signals), its
// channel memory and its commitments. Each call takes the writer connection for one statement
// (the memory: its insert and its id read) and returns at once when the lock is poisoned,
// writing nothing. Call them on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "storage/database.h"

namespace vantlecor::storage {

// Failed attempts after which a message is given up ("failed").
inline constexpr std::int64_t kClassificationAttemptLimit = 3;

// One row of channel_memories as the classifier writes it.
struct ChannelMemoryRow {
  std::string server_memory_id;
  std::optional<std::string> entity_hash;
  std::optional<std::string> topic_key;
  std::optional<std::string> memory_kind;
  std::string sensitivity_tier;
  std::string content;
  std::string created_at;
  std::string updated_at;
};

// One row of channel_commitments as the classifier writes it; the identity, thread and
// contact columns are left NULL by the classifier but written as given.
struct ChannelCommitmentRow {
  std::string server_commitment_id;
  std::string description;
  std::optional<std::string> due_date;  // "YYYY-MM-DD"
  std::string committed_by;             // "Outbound" or "Inbound"
  bool is_complete = false;
  std::optional<std::string> related_thread_id;
  std::optional<std::int64_t> related_identity_id;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> source_item_id;
  std::optional<std::string> contact_id;
  std::optional<std::string> contact_display_name;
};

// classification_status "done". Error: "mark_message_classified".
base::Status mark_message_classified(Storage& storage, std::string_view server_id);

// One more failed attempt; the status becomes "failed" at the limit, else stays as it was.
// Error: "record_classification_failure".
base::Status record_classification_failure(Storage& storage, std::string_view server_id);

// The level and inbox signals, and classification_status "done". Error:
// "set_message_classification".
base::Status set_message_classification(Storage& storage, std::string_view server_id, std::int64_t level,
                                        bool reply_needed, bool is_decision_request,
                                        const std::optional<std::string>& decision_kind, bool is_closure,
                                        const std::optional<std::string>& tone);

// Inserts the memory, or rewrites every column of the one with its server id but created_at;
// returns the row's id. Errors: "failed to upsert channel_memory", "failed to fetch
// channel_memory id after upsert".
base::Result<std::int64_t> upsert_channel_memory(Storage& storage, const ChannelMemoryRow& row);

// Inserts the commitment, or updates the one with its server id in place, keeping its
// committed_by, is_complete and created_at. Error: "failed to upsert channel_commitment".
base::Status upsert_channel_commitment(Storage& storage, const ChannelCommitmentRow& row);

}  // namespace vantlecor::storage
