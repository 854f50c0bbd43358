// Work lists kept in the message index itself and the reads that feed writing and chat
// questions: the newest messages waiting for the classifier, the page-wise bulk-flag
// backfill, samples of the user's own sent writing, and chats captured from the screen.
// Call them on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "storage/database.h"

namespace vantlecor::storage {

struct PendingClassificationMessage {
  std::string content_item_id;
  std::string server_id;
  std::string channel_type;
  std::string sender;
  std::optional<std::string> sender_address;
  std::string title;  // empty when the item has none
  std::string text;   // empty when the item has none
  std::string received_at;
  std::optional<std::string> thread_id;
  std::string direction;
  std::optional<std::string> recipients_json;  // as stored
};

struct OutboundSample {
  std::optional<std::string> title;
  std::string text;
  std::string received_at;
};

struct CapturedMessageRow {
  std::string thread_key;
  std::optional<std::string> app_name;
  std::string sender;
  bool from_user = false;
  std::string content_time;
  std::string text;
};

// Filters of query_captured_messages; an absent one does not narrow. The patterns are LIKE
// patterns the caller builds (a backslash escapes), matched against the lower-cased column.
struct CapturedMessageFilter {
  std::optional<bool> from_user;
  std::optional<std::string> sender_pattern;
  std::optional<std::string> thread_pattern;
  std::optional<std::string> since;  // content_time, inclusive
  std::optional<std::string> until;  // content_time, inclusive
};

// The newest messages whose classification is pending, at most `limit`. Pooled reader.
base::Result<std::vector<PendingClassificationMessage>> list_messages_pending_classification(Storage& storage,
                                                                                             std::uint32_t limit);

// Flags one page (up to 500, oldest row first) of messages without a bulk flag; returns how
// many updates ran. Reads on a pooled reader, then takes the writer once per update only.
base::Result<std::uint64_t> backfill_bulk_classification(Storage& storage);

// Sent messages since `since` with at least `min_chars` characters, newest first, at most
// `limit`; with a recipient, only those whose recipients JSON contains it (any case). Reads
// on the writer connection, holding its lock throughout.
base::Result<std::vector<OutboundSample>> query_recent_outbound_samples(Storage& storage, const std::string& since,
                                                                        std::uint32_t min_chars, std::uint32_t limit,
                                                                        const std::optional<std::string>& recipient);

// Captured chat messages matching `filter`, newest content time first, at most `limit`.
base::Result<std::vector<CapturedMessageRow>> query_captured_messages(Storage& storage,
                                                                      const CapturedMessageFilter& filter,
                                                                      std::uint32_t limit);

}  // namespace vantlecor::storage
