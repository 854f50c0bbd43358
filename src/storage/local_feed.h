// One page of the message history: stored channel messages newest first, narrowed by a
// search text, a channel, an interruption level and an earliest receive time, with the
// count of every match; and one message's full text. Read-only; one pooled read connection
// per call.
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

struct LocalFeedItem {
  std::string id;
  std::string sender_identifier;
  std::string sender_display_name;
  std::optional<std::string> sender_avatar_url;  // never set here
  std::string subject;
  std::optional<std::string> body_preview;  // none only when the body is NULL
  std::string received_at;
  std::string interruption_level;
  std::string channel_type_id;
  std::string channel_name;
  std::optional<std::string> account_label;
  std::optional<std::string> conversation_id;
  std::int64_t thread_message_count = 1;
  std::string direction;
};

// The item with its camelCase keys in field order.
void to_json(nlohmann::ordered_json& out, const LocalFeedItem& item);

struct LocalFeedPage {
  std::vector<LocalFeedItem> items;
  std::int64_t total = 0;  // every match, regardless of paging
};

// The name of a stored interruption level ("FYI" for values outside 0..5), and the stored
// value of a level name given in any ASCII letter case with white space around it.
std::string_view interruption_level_name(std::int64_t level);
std::optional<std::int64_t> interruption_level_value(std::string_view name);

// The full text of the message with server id `server_id`, bound as given; none when no
// message has it (or its text is NULL). A failed read connection passes unchanged; every other
// failure carries "get_channel_message_body".
base::Result<std::optional<std::string>> get_channel_message_body(Storage& storage, std::string_view server_id);

// Messages matching the filters, newest received first: `page_size` rows (clamped to
// 1..100) after skipping `offset`, and the total of all matches.
base::Result<LocalFeedPage> local_feed(Storage& storage, const std::optional<std::string>& search,
                                       const std::optional<std::string>& channel,
                                       const std::optional<std::string>& level,
                                       const std::optional<std::string>& date_from, std::uint64_t offset,
                                       std::uint32_t page_size);

}  // namespace vantlecor::storage
