// Reads of the stored channel messages for the agent tools and the structured retriever:
// the keyword/channel/sender/time search with excerpts and its JSON form, the seven-way
// filtered listing and count, and the channel type names present. Each call borrows one
// pooled read connection for its whole run; call them on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "storage/database.h"

namespace vantlecor::storage {

// One message as the agent tools receive it.
struct ChannelMessageRow {
  std::string server_id;
  std::string channel_type;
  std::string sender_raw;
  std::string received_at;
  std::string body_excerpt;
  std::optional<std::string> thread_id;
  std::optional<std::string> subject;
  bool reply_needed = false;
  bool waiting_on_user = false;
};

// Conditions of the retriever's listing and count; an absent one does not narrow.
struct MessageCountFilter {
  std::optional<std::string> direction;      // "inbound" / "outbound"
  std::optional<std::string> source_type;    // content item source type, e.g. "ChannelEmail"
  std::optional<std::string> since;          // content item timestamp, inclusive
  std::optional<std::string> before;         // content item timestamp, exclusive
  std::optional<std::string> party_pattern;  // LIKE pattern over sender and recipient texts; a backslash escapes
  std::optional<std::string> party_role;     // "from" / "to"; absent: either side
  std::optional<std::string> channel_type;   // compared with the lower-cased channel type
};

// One row of recent_channel_messages; NULL texts read as empty.
struct RecentChannelMessage {
  std::string content_item_id;
  std::string title;
  std::string timestamp;
  std::string text;
  std::string source_type;
  std::string channel_type;
  std::string direction;
  std::string sender;
  std::string recipients_json;
};

// The LIKE pattern of a user's text filter: "%" + trimmed, fully lower-cased text + "%";
// none when the text is absent or blank. "%" and "_" typed by the user are deliberately left
// unescaped here (these searches treat them as wildcards), unlike the house rule for LIKE.
std::optional<std::string> contains_pattern(const std::optional<std::string>& text);

// Messages matching the keyword, channel and sender fragments and the inclusive
// received_at bounds, newest first, at most `limit` (clamped to 1..100), each with an
// excerpt of at most 800 characters around the query.
base::Result<std::vector<ChannelMessageRow>> search_channel_messages(
    Storage& storage, const std::optional<std::string>& query, const std::optional<std::string>& channel,
    const std::optional<std::string>& sender, const std::optional<std::string>& since,
    const std::optional<std::string>& until, std::uint32_t limit);

// The columns and sources of the message statements that fill ChannelMessageRow; callers add
// their own filter, order and limit.
inline constexpr std::string_view kChannelMessageSelect =
    "SELECT cm.server_id, cm.channel_type, cm.sender_raw, cm.received_at, "
    "cm.thread_id, ci.title AS subject, ci.text_content, "
    "cm.reply_needed, cm.waiting_on_user "
    "FROM channel_messages_index cm "
    "JOIN content_items ci ON ci.id = cm.content_item_id ";
// One row of such a statement, with the whole body as its excerpt (callers cut it).
base::Result<ChannelMessageRow> read_channel_message_row(const Statement& stmt);

// The rows as the JSON array the agent tools hand to the model (keys sorted).
nlohmann::json channel_message_json(const std::vector<ChannelMessageRow>& rows);

// In an array of objects, each text member `member` shown in local time
// (base::format_local_datetime): text that is no RFC 3339 instant stays as it is, and null,
// other values and anything that is not such an array are left alone.
void localize_time_member(nlohmann::json& rows, std::string_view member);

// Messages matching `filter`, newest content item first, at most `limit` (not clamped).
base::Result<std::vector<RecentChannelMessage>> recent_channel_messages(Storage& storage,
                                                                        const MessageCountFilter& filter,
                                                                        std::uint32_t limit);
base::Result<std::int64_t> count_channel_messages(Storage& storage, const MessageCountFilter& filter);

// The non-empty channel type names present, as stored, in no particular order.
base::Result<std::vector<std::string>> distinct_channel_types(Storage& storage);

}  // namespace vantlecor::storage
