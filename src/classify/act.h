// What a classification changes: for a message the user sent, its promises become commitments
// and it is marked done; for a received one, its level and inbox signals are written back, a
// channel memory is written, its thread is recomputed and, when urgent and fresh, the user is
// alerted. Every storage step runs on the blocking pool, awaited in order; no failure stops
// the steps after it. Logs to "classify".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "classify/answer.h"
#include "classify/deadline.h"
#include "escalation/urgent.h"
#include "storage/classification_writes.h"

namespace vantlecor::storage {
struct Storage;
struct PendingClassificationMessage;
}  // namespace vantlecor::storage

namespace vantlecor::classify {

inline constexpr std::size_t kMemoryBodyChars = 600;

struct ActContext {
  storage::Storage& storage;
  const base::Clock& clock;
  escalation::UrgentContext urgent;
};

// The commitments of a message the user sent ("outbound" in any ASCII case), one row per
// commitment under "local:{server id}:{i}", due dates resolved; anything else stores nothing.
// Never fails: a failed row is logged and the next one follows.
void persist_outbound_commitments(const ActContext& context, std::string_view server_id, std::string_view direction,
                                  const MessageClassification& classification);

// The memory of a received message, stamped `now_text`.
storage::ChannelMemoryRow channel_memory_row(const storage::PendingClassificationMessage& row,
                                             const MessageClassification& classification, const std::string& now_text);

void act_on_sent_message(const ActContext& context, const storage::PendingClassificationMessage& row,
                         const MessageClassification& classification);

// The urgent path's outcome when it ran.
std::optional<escalation::UrgentOutcome> act_on_received_message(const ActContext& context,
                                                                 const storage::PendingClassificationMessage& row,
                                                                 const MessageClassification& classification);

}  // namespace vantlecor::classify
