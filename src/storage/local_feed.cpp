#include "storage/local_feed.h"

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "storage/channel_messages.h"
#include "storage/query_rows.h"

namespace vantlecor::storage {

namespace {

constexpr std::uint32_t kFeedPageMax = 100;
constexpr std::size_t kFeedPreviewChars = 140;
constexpr std::array<std::string_view, 6> kLevelNames = {"Noise", "Silent", "Digest", "FYI", "Important", "Urgent"};
constexpr std::int64_t kFeedDefaultLevel = 3;  // FYI

constexpr std::string_view kFeedCount =
    "SELECT COUNT(*) FROM channel_messages_index cm JOIN content_items ci ON ci.id = cm.content_item_id ";

constexpr std::string_view kFeedSelect =
    "SELECT cm.server_id, cm.sender_raw, "
    "COALESCE(NULLIF(i.canonical_name,''), cm.sender_raw) AS sender_display, "
    "ci.title, ci.text_content, cm.received_at, cm.interruption_level, cm.channel_type, cm.thread_id, "
    "CASE WHEN cm.thread_id IS NOT NULL THEN ( "
    "SELECT COUNT(*) FROM channel_messages_index c2 "
    "WHERE c2.thread_id = cm.thread_id "
    ") ELSE 1 END AS thread_count, "
    "cm.direction, replace(cm.account_label, char(10), ', ') "
    "FROM channel_messages_index cm "
    "JOIN content_items ci ON ci.id = cm.content_item_id "
    "LEFT JOIN identities i ON i.id = cm.sender_identity_id ";

constexpr std::string_view kMessageBody =
    "SELECT ci.text_content\n"
    "                 FROM channel_messages_index cm\n"
    "                 JOIN content_items ci ON ci.id = cm.content_item_id\n"
    "                 WHERE cm.server_id = ?";

struct FeedFilter {
  std::string where;  // empty, or "WHERE " and the clauses
  std::vector<std::string> params;
};

FeedFilter build_feed_filter(const std::optional<std::string>& search, const std::optional<std::string>& channel,
                             const std::optional<std::string>& level, const std::optional<std::string>& date_from) {
  std::vector<std::string_view> clauses;
  FeedFilter f;
  if (auto pattern = contains_pattern(search)) {
    clauses.push_back(
        "(LOWER(cm.sender_raw) LIKE ? OR LOWER(COALESCE(ci.title,'')) LIKE ? OR "
        "LOWER(COALESCE(ci.text_content,'')) LIKE ?)");
    f.params.insert(f.params.end(), 3, *pattern);
  }
  if (channel) {
    if (const std::string_view trimmed = base::trim_unicode(*channel); !trimmed.empty()) {
      clauses.push_back("LOWER(cm.channel_type) = ?");
      f.params.push_back(base::to_lower(trimmed));
    }
  }
  if (level) {
    if (auto value = interruption_level_value(*level)) {
      clauses.push_back("cm.interruption_level = ?");
      f.params.push_back(std::to_string(*value));
    }
  }
  if (date_from) {
    if (const std::string_view trimmed = base::trim_unicode(*date_from); !trimmed.empty()) {
      clauses.push_back("cm.received_at >= ?");
      f.params.emplace_back(trimmed);
    }
  }
  for (std::size_t i = 0; i < clauses.size(); ++i) {
    f.where += i == 0 ? "WHERE " : " AND ";
    f.where += clauses[i];
  }
  return f;
}

void bind_feed_params(Statement& stmt, const std::vector<std::string>& params) {
  int index = 1;
  for (const std::string& p : params) stmt.bind(index++, p);
}

base::Result<LocalFeedItem> read_feed_row(const Statement& stmt) {
  LocalFeedItem item;
  item.id = VTRY(text_column(stmt, 0));
  item.sender_identifier = VTRY(text_column(stmt, 1));
  item.sender_display_name = VTRY(text_column(stmt, 2));
  item.subject = VTRY(optional_text_column(stmt, 3)).value_or("");
  const auto body = VTRY(optional_text_column(stmt, 4));
  if (body) item.body_preview = std::string(base::first_chars(base::collapse_white_space(*body), kFeedPreviewChars));
  item.received_at = VTRY(text_column(stmt, 5));
  item.interruption_level = std::string(interruption_level_name(VTRY(int64_column(stmt, 6))));
  item.channel_type_id = VTRY(text_column(stmt, 7));
  item.channel_name = item.channel_type_id;
  item.conversation_id = VTRY(optional_text_column(stmt, 8));
  item.thread_message_count = VTRY(int64_column(stmt, 9));
  item.direction = VTRY(text_column(stmt, 10));
  item.account_label = VTRY(optional_text_column(stmt, 11));
  return item;
}

}  // namespace

std::string_view interruption_level_name(std::int64_t level) {
  if (level < 0 || level >= static_cast<std::int64_t>(kLevelNames.size())) level = kFeedDefaultLevel;
  return kLevelNames[static_cast<std::size_t>(level)];
}

std::optional<std::int64_t> interruption_level_value(std::string_view name) {
  const std::string wanted = base::ascii_lower(base::trim_unicode(name));
  for (std::size_t i = 0; i < kLevelNames.size(); ++i) {
    if (base::ascii_lower(kLevelNames[i]) == wanted) return static_cast<std::int64_t>(i);
  }
  return std::nullopt;
}

void to_json(nlohmann::ordered_json& out, const LocalFeedItem& item) {
  const auto optional = [](const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
  };
  out = nlohmann::ordered_json::object();
  out["id"] = item.id;
  out["senderIdentifier"] = item.sender_identifier;
  out["senderDisplayName"] = item.sender_display_name;
  out["senderAvatarUrl"] = optional(item.sender_avatar_url);
  out["subject"] = item.subject;
  out["bodyPreview"] = optional(item.body_preview);
  out["receivedAt"] = item.received_at;
  out["interruptionLevel"] = item.interruption_level;
  out["channelTypeId"] = item.channel_type_id;
  out["channelName"] = item.channel_name;
  out["accountLabel"] = optional(item.account_label);
  out["conversationId"] = optional(item.conversation_id);
  out["threadMessageCount"] = item.thread_message_count;
  out["direction"] = item.direction;
}

base::Result<std::optional<std::string>> get_channel_message_body(Storage& storage, std::string_view server_id) {
  auto conn = VTRY(storage_read_conn(storage));
  auto body = [&]() -> base::Result<std::optional<std::string>> {
    auto stmt = VTRY(Statement::prepare(*conn, kMessageBody));
    stmt.bind(1, server_id);
    if (!VTRY(stmt.step())) return std::optional<std::string>{};
    return optional_text_column(stmt, 0);
  }();
  if (!body) return base::fail(base::Error::wrap("get_channel_message_body", std::move(body).error()));
  return body;
}

base::Result<LocalFeedPage> local_feed(Storage& storage, const std::optional<std::string>& search,
                                       const std::optional<std::string>& channel,
                                       const std::optional<std::string>& level,
                                       const std::optional<std::string>& date_from, std::uint64_t offset,
                                       std::uint32_t page_size) {
  page_size = std::clamp<std::uint32_t>(page_size, 1, kFeedPageMax);
  auto conn = VTRY(storage_read_conn(storage));
  const FeedFilter filter = build_feed_filter(search, channel, level, date_from);

  auto counted = [&]() -> base::Result<std::int64_t> {
    auto stmt = VTRY(Statement::prepare(*conn, std::string(kFeedCount) + filter.where));
    bind_feed_params(stmt, filter.params);
    if (!VTRY(stmt.step())) return base::fail("no row");
    return int64_column(stmt, 0);
  }();
  if (!counted) return base::fail(base::Error::wrap("count local_feed", std::move(counted).error()));

  auto stmt = Statement::prepare(
      *conn, std::string(kFeedSelect) + filter.where + " ORDER BY cm.received_at DESC LIMIT ? OFFSET ?");
  if (!stmt) return base::fail(base::Error::wrap("prepare local_feed", std::move(stmt).error()));
  bind_feed_params(*stmt, filter.params);
  const auto next = static_cast<int>(filter.params.size()) + 1;
  // An offset past the signed range skips everything, as the largest signed offset does.
  constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  stmt->bind(next, static_cast<std::int64_t>(page_size))
      .bind(next + 1, static_cast<std::int64_t>(std::min(offset, kMaxOffset)));

  LocalFeedPage page;
  page.total = *counted;
  while (VTRY(stmt->step())) page.items.push_back(VTRY(read_feed_row(*stmt)));
  return page;
}

}  // namespace vantlecor::storage
