// What waits for the user: messages flagged as needing a reply or attention (all of them, or
// those received inside a window), and the threads that wait on the user and are not
// resolved. Read-only; each call borrows one pooled read connection for its whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "storage/channel_messages.h"
#include "storage/database.h"

namespace vantlecor::storage {

// One flagged message of a window, with the content item's time and whole text.
struct AttentionMessage {
  std::string content_item_id;
  std::string title;      // empty when the item has none
  std::string timestamp;  // the content item's, not received_at
  std::string text;       // empty when the item has none
  std::string channel_type;
  bool reply_needed = false;
  bool waiting_on_user = false;
  std::int64_t interruption_level = 0;
};

struct ThreadSummaryRow {
  std::string server_thread_id;
  std::string channel_type;
  std::optional<std::string> subject;
  std::optional<std::string> last_message_at;
  std::optional<std::string> participant_emails_json;  // as stored
};

// Messages with either flag set, newest first, at most `limit` (clamped to 1..100); each
// body cut to its first 600 characters.
base::Result<std::vector<ChannelMessageRow>> list_messages_awaiting_reply(Storage& storage, std::size_t limit);

// The 8 newest messages with either flag set received within [start, end] (text order).
base::Result<std::vector<AttentionMessage>> list_attention_channel_messages_in_window(Storage& storage,
                                                                                      std::string_view start,
                                                                                      std::string_view end);

// Threads waiting on the user and not resolved, latest message first (none last), at most
// `limit` (clamped to 1..100).
base::Result<std::vector<ThreadSummaryRow>> list_unresolved_threads(Storage& storage, std::size_t limit);

}  // namespace vantlecor::storage
