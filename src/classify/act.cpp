#include "classify/act.h"

#include <vector>

#include "base/local_time.h"
#include "base/log.h"
#include "base/text.h"
#include "base/time.h"
#include "classify/infer.h"
#include "classify/pool.h"
#include "classify/request.h"
#include "storage/content_items.h"
#include "storage/errors.h"
#include "storage/message_queues.h"
#include "storage/thread_state.h"

namespace vantlecor::classify {
namespace {

using std::chrono::sys_days;

// The user's local date now; the UTC date when the zone cannot be read.
sys_days local_today(const base::Clock& clock) {
  const base::SystemTime now = clock.now();
  if (auto day = base::local_date(now)) return *day;
  return std::chrono::floor<std::chrono::days>(now);
}

std::optional<sys_days> due_date(const ActContext& context, const ClassifiedCommitment& c,
                                 const MessageClassification& classification, base::SystemTime now) {
  if (c.deadline_date) return c.deadline_date;
  if (c.deadline_kind != DeadlineKind::None) return resolve_deadline_kind(c.deadline_kind, local_today(context.clock));
  if (c.deadline) {
    if (auto day = resolve_deadline_phrase(*c.deadline, now)) return day;
  }
  if (classification.extracted_deadline)
    return std::chrono::floor<std::chrono::days>(*classification.extracted_deadline);
  return std::nullopt;
}

}  // namespace

void persist_outbound_commitments(const ActContext& context, std::string_view server_id, std::string_view direction,
                                  const MessageClassification& classification) {
  if (!is_sent_direction(direction) || classification.commitments.empty()) return;
  const base::SystemTime now = context.clock.now();
  const std::string stamp = storage::content_timestamp_text(now);
  std::vector<storage::ChannelCommitmentRow> rows;
  for (std::size_t i = 0; i < classification.commitments.size(); ++i) {
    const ClassifiedCommitment& c = classification.commitments[i];
    storage::ChannelCommitmentRow& row = rows.emplace_back();
    row.server_commitment_id = "local:" + std::string(server_id) + ":" + std::to_string(i);
    row.description = c.description;
    if (auto day = due_date(context, c, classification, now)) row.due_date = base::format_date(*day);
    row.committed_by = c.direction == CommitmentDirection::IPromised ? "Outbound" : "Inbound";
    row.created_at = stamp;
    row.updated_at = stamp;
    row.source_item_id = std::string(server_id);
  }
  const bool ran = on_blocking_pool([&storage = context.storage, &rows] {
                     for (const storage::ChannelCommitmentRow& row : rows) {
                       if (auto done = storage::upsert_channel_commitment(storage, row); !done) {
                         warn_error("commitment upsert failed", done.error());
                       }
                     }
                     return true;
                   }).has_value();
  if (!ran) log::warn(kClassifyTarget, "commitment persist task join failed", {log::text("error", "task failed")});
}

storage::ChannelMemoryRow channel_memory_row(const storage::PendingClassificationMessage& row,
                                             const MessageClassification& classification, const std::string& now_text) {
  storage::ChannelMemoryRow memory;
  memory.server_memory_id = "local:" + row.server_id;
  if (!classification.topics.empty()) memory.topic_key = base::to_lower(classification.topics.front());
  if (!classification.commitments.empty()) memory.memory_kind = "Commitment";
  memory.sensitivity_tier = "MEDIUM";
  memory.content = "[via " + row.channel_type + "] From " + row.sender_address.value_or(row.sender) + ": " +
                   (row.title.empty() ? std::string("(no subject)") : row.title) + ". " +
                   std::string(base::first_chars(row.text, kMemoryBodyChars));
  memory.created_at = now_text;
  memory.updated_at = now_text;
  return memory;
}

void act_on_sent_message(const ActContext& context, const storage::PendingClassificationMessage& row,
                         const MessageClassification& classification) {
  persist_outbound_commitments(context, row.server_id, row.direction, classification);
  on_blocking_pool(
      [&storage = context.storage, &row] { return storage::mark_message_classified(storage, row.server_id); });
}

std::optional<escalation::UrgentOutcome> act_on_received_message(const ActContext& context,
                                                                 const storage::PendingClassificationMessage& row,
                                                                 const MessageClassification& c) {
  storage::Storage& storage = context.storage;
  auto written = on_blocking_pool([&] {
    return storage::set_message_classification(storage, row.server_id, c.level, c.draft_reply_needed,
                                               c.is_decision_request, c.decision_kind, c.is_closure, c.tone);
  });
  if (written && !*written) warn_error("classify write-back failed", written->error());

  persist_outbound_commitments(context, row.server_id, row.direction, c);

  const storage::ChannelMemoryRow memory =
      channel_memory_row(row, c, storage::content_timestamp_text(context.clock.now()));
  auto upserted = on_blocking_pool([&] { return storage::upsert_channel_memory(storage, memory); });
  if (!upserted) {
    log::warn(kClassifyTarget, "memory persist task join failed", {log::text("error", "task failed")});
  } else if (!*upserted) {
    warn_error("memory upsert failed", upserted->error());
  }

  if (row.thread_id) {
    auto recomputed = on_blocking_pool([&]() -> base::Status {
      auto writer = storage.writer.lock();
      if (writer.poisoned()) return base::fail(storage::lock_poisoned_error(std::move(writer)));
      return storage::recompute_thread_state(*writer, *row.thread_id, context.clock);
    });
    if (recomputed && !*recomputed) warn_error("thread-state recompute failed", recomputed->error());
  }

  if (!base::ascii_iequals(row.direction, "inbound") || c.level < 4) return std::nullopt;
  return escalation::escalate_urgent_message(context.urgent, {
                                                                 .server_id = row.server_id,
                                                                 .level = c.level,
                                                                 .sender = row.sender,
                                                                 .subject = row.title,
                                                                 .body = row.text,
                                                                 .received_at = row.received_at,
                                                             });
}

}  // namespace vantlecor::classify
