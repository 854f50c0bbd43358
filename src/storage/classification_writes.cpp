#include "storage/classification_writes.h"

#include <utility>

#include "storage/errors.h"
#include "storage/write_steps.h"

namespace vantlecor::storage {
namespace {

constexpr std::string_view kMarkClassifiedSql =
    "UPDATE channel_messages_index SET classification_status = 'done' WHERE server_id = ?1";

constexpr std::string_view kRecordFailureSql =
    "UPDATE channel_messages_index SET classification_attempts = classification_attempts + 1, "
    "classification_status = CASE WHEN classification_attempts + 1 >= ?2 THEN 'failed' "
    "ELSE classification_status END WHERE server_id = ?1";

constexpr std::string_view kSetClassificationSql =
    "UPDATE channel_messages_index SET interruption_level = ?2, reply_needed = ?3, is_decision_request = ?4, "
    "decision_kind = ?5, is_closure = ?6, tone = ?7, classification_status = 'done' WHERE server_id = ?1";

constexpr std::string_view kClassifierMemorySql =
    "INSERT INTO channel_memories (server_memory_id, entity_hash, topic_key, memory_kind, sensitivity_tier, "
    "content, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
    "ON CONFLICT(server_memory_id) DO UPDATE SET "
    "entity_hash = excluded.entity_hash, topic_key = excluded.topic_key, memory_kind = excluded.memory_kind, "
    "sensitivity_tier = excluded.sensitivity_tier, content = excluded.content, updated_at = excluded.updated_at";

constexpr std::string_view kClassifierMemoryIdSql = "SELECT id FROM channel_memories WHERE server_memory_id = ?1";

constexpr std::string_view kClassifierCommitmentSql =
    "INSERT INTO channel_commitments (server_commitment_id, description, due_date, committed_by, is_complete, "
    "related_thread_id, related_identity_id, created_at, updated_at, source_item_id, contact_id, "
    "contact_display_name) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
    "ON CONFLICT(server_commitment_id) DO UPDATE SET "
    "description = excluded.description, due_date = excluded.due_date, "
    "related_thread_id = excluded.related_thread_id, related_identity_id = excluded.related_identity_id, "
    "updated_at = excluded.updated_at, source_item_id = excluded.source_item_id, "
    "contact_id = excluded.contact_id, contact_display_name = excluded.contact_display_name";

// Runs one statement on the writer, its failure named `context`.
template <class Bind>
base::Status run_on_writer(Storage& storage, std::string_view sql, std::string_view context, Bind&& bind) {
  auto conn = storage.writer.lock();
  if (conn.poisoned()) return base::fail(lock_poisoned_error(std::move(conn)));
  WriteStep step(*conn, sql, std::string(context));
  auto done = step.run(std::forward<Bind>(bind));
  if (!done) return base::fail(std::move(done).error());
  return {};
}

std::int64_t flag(bool value) { return value ? 1 : 0; }

}  // namespace

base::Status mark_message_classified(Storage& storage, std::string_view server_id) {
  return run_on_writer(storage, kMarkClassifiedSql, "mark_message_classified",
                       [&](Statement& s) { s.bind(1, server_id); });
}

base::Status record_classification_failure(Storage& storage, std::string_view server_id) {
  return run_on_writer(storage, kRecordFailureSql, "record_classification_failure",
                       [&](Statement& s) { s.bind(1, server_id).bind(2, kClassificationAttemptLimit); });
}

base::Status set_message_classification(Storage& storage, std::string_view server_id, std::int64_t level,
                                        bool reply_needed, bool is_decision_request,
                                        const std::optional<std::string>& decision_kind, bool is_closure,
                                        const std::optional<std::string>& tone) {
  return run_on_writer(storage, kSetClassificationSql, "set_message_classification", [&](Statement& s) {
    s.bind(1, server_id).bind(2, level).bind(3, flag(reply_needed)).bind(4, flag(is_decision_request));
    bind_optional(s, 5, decision_kind);
    s.bind(6, flag(is_closure));
    bind_optional(s, 7, tone);
  });
}

base::Result<std::int64_t> upsert_channel_memory(Storage& storage, const ChannelMemoryRow& row) {
  auto conn = storage.writer.lock();
  if (conn.poisoned()) return base::fail(lock_poisoned_error(std::move(conn)));
  WriteStep upsert(*conn, kClassifierMemorySql, "failed to upsert channel_memory");
  auto written = upsert.run([&](Statement& s) {
    s.bind(1, row.server_memory_id);
    bind_optional(s, 2, row.entity_hash);
    bind_optional(s, 3, row.topic_key);
    bind_optional(s, 4, row.memory_kind);
    s.bind(5, row.sensitivity_tier).bind(6, row.content).bind(7, row.created_at).bind(8, row.updated_at);
  });
  if (!written) return base::fail(std::move(written).error());
  constexpr std::string_view kIdContext = "failed to fetch channel_memory id after upsert";
  WriteStep lookup(*conn, kClassifierMemoryIdSql, std::string(kIdContext));
  auto found = lookup.run([&](Statement& s) { s.bind(1, row.server_memory_id); });
  if (!found) return base::fail(std::move(found).error());
  if (!*found) return base::fail(std::string(kIdContext));
  return lookup.statement().column_int64(0);
}

base::Status upsert_channel_commitment(Storage& storage, const ChannelCommitmentRow& row) {
  return run_on_writer(storage, kClassifierCommitmentSql, "failed to upsert channel_commitment", [&](Statement& s) {
    s.bind(1, row.server_commitment_id).bind(2, row.description);
    bind_optional(s, 3, row.due_date);
    s.bind(4, row.committed_by).bind(5, flag(row.is_complete));
    bind_optional(s, 6, row.related_thread_id);
    bind_optional(s, 7, row.related_identity_id);
    s.bind(8, row.created_at).bind(9, row.updated_at);
    bind_optional(s, 10, row.source_item_id);
    bind_optional(s, 11, row.contact_id);
    bind_optional(s, 12, row.contact_display_name);
  });
}

}  // namespace vantlecor::storage
