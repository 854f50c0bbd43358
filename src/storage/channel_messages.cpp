#include "storage/channel_messages.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/local_time.h"
#include "base/text.h"
#include "storage/query_rows.h"
#include "storage/snippets.h"

namespace vantlecor::storage {

namespace {

constexpr std::uint32_t kSearchLimitMax = 100;
constexpr std::size_t kSearchExcerptChars = 800;

// The seven conditions shared by the listing and the count. The party condition holds OR
// branches, so it stays in its own parentheses; its pattern escapes with a backslash.
constexpr std::string_view kCountFilter =
    "WHERE (?1 IS NULL OR cmi.direction = ?1)"
    " AND (?2 IS NULL OR ci.source_type = ?2)"
    " AND (?3 IS NULL OR ci.timestamp >= ?3)"
    " AND (?4 IS NULL OR ci.timestamp <  ?4)"
    " AND (?5 IS NULL"
    " OR (?6 = 'from' AND (lower(cmi.sender_raw) LIKE ?5 ESCAPE '\\'"
    " OR lower(coalesce(cmi.sender_email_lower, '')) LIKE ?5 ESCAPE '\\'))"
    " OR (?6 = 'to' AND lower(coalesce(cmi.recipients_json, '')) LIKE ?5 ESCAPE '\\')"
    " OR (?6 IS NULL AND (lower(cmi.sender_raw) LIKE ?5 ESCAPE '\\'"
    " OR lower(coalesce(cmi.sender_email_lower, '')) LIKE ?5 ESCAPE '\\'"
    " OR lower(coalesce(cmi.recipients_json, '')) LIKE ?5 ESCAPE '\\')))"
    " AND (?7 IS NULL OR lower(cmi.channel_type) = ?7)";

constexpr std::string_view kCountFrom =
    "FROM channel_messages_index cmi JOIN content_items ci ON ci.id = cmi.content_item_id ";

void bind_count_filter(Statement& stmt, const MessageCountFilter& f) {
  bind_optional_text(stmt, 1, f.direction);
  bind_optional_text(stmt, 2, f.source_type);
  bind_optional_text(stmt, 3, f.since);
  bind_optional_text(stmt, 4, f.before);
  bind_optional_text(stmt, 5, f.party_pattern);
  bind_optional_text(stmt, 6, f.party_role);
  bind_optional_text(stmt, 7, f.channel_type);
}

}  // namespace

base::Result<ChannelMessageRow> read_channel_message_row(const Statement& stmt) {
  ChannelMessageRow row;
  row.server_id = VTRY(text_column(stmt, 0));
  row.channel_type = VTRY(text_column(stmt, 1));
  row.sender_raw = VTRY(text_column(stmt, 2));
  row.received_at = VTRY(text_column(stmt, 3));
  row.thread_id = VTRY(optional_text_column(stmt, 4));
  row.subject = VTRY(optional_text_column(stmt, 5));
  row.body_excerpt = VTRY(text_column(stmt, 6));
  row.reply_needed = VTRY(int64_column(stmt, 7)) != 0;
  row.waiting_on_user = VTRY(int64_column(stmt, 8)) != 0;
  return row;
}

std::optional<std::string> contains_pattern(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = base::trim_unicode(*text);
  if (trimmed.empty()) return std::nullopt;
  return "%" + base::to_lower(trimmed) + "%";
}

base::Result<std::vector<ChannelMessageRow>> search_channel_messages(
    Storage& storage, const std::optional<std::string>& query, const std::optional<std::string>& channel,
    const std::optional<std::string>& sender, const std::optional<std::string>& since,
    const std::optional<std::string>& until, std::uint32_t limit) {
  auto conn = VTRY(storage_read_conn(storage));
  limit = std::clamp<std::uint32_t>(limit, 1, kSearchLimitMax);

  std::vector<std::string_view> conditions;
  std::vector<std::string> params;
  if (auto pattern = contains_pattern(query)) {
    conditions.push_back(
        "(LOWER(cm.sender_raw) LIKE ? OR LOWER(COALESCE(ci.title,'')) LIKE ? OR LOWER(ci.text_content) LIKE ?)");
    params.insert(params.end(), 3, *pattern);
  }
  if (auto pattern = contains_pattern(channel)) {
    conditions.push_back("LOWER(cm.channel_type) LIKE ?");
    params.push_back(std::move(*pattern));
  }
  if (auto pattern = contains_pattern(sender)) {
    conditions.push_back("LOWER(cm.sender_raw) LIKE ?");
    params.push_back(std::move(*pattern));
  }
  if (since) {
    conditions.push_back("cm.received_at >= ?");
    params.push_back(*since);
  }
  if (until) {
    conditions.push_back("cm.received_at <= ?");
    params.push_back(*until);
  }

  std::string sql(kChannelMessageSelect);
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    sql += i == 0 ? "WHERE " : " AND ";
    sql += conditions[i];
  }
  sql += " ORDER BY cm.received_at DESC LIMIT ?";

  auto stmt = Statement::prepare(*conn, sql);
  if (!stmt) return base::fail(base::Error::wrap("prepare search_channel_messages", std::move(stmt).error()));
  int index = 1;
  for (const std::string& p : params) stmt->bind(index++, p);
  stmt->bind(index, static_cast<std::int64_t>(limit));

  const std::string_view query_text = query ? std::string_view(*query) : std::string_view();
  std::vector<ChannelMessageRow> rows;
  while (VTRY(stmt->step())) {
    ChannelMessageRow row = VTRY(read_channel_message_row(*stmt));
    row.body_excerpt = excerpt_around_query(row.body_excerpt, query_text, kSearchExcerptChars);
    rows.push_back(std::move(row));
  }
  return rows;
}

nlohmann::json channel_message_json(const std::vector<ChannelMessageRow>& rows) {
  nlohmann::json out = nlohmann::json::array();
  for (const ChannelMessageRow& r : rows) {
    nlohmann::json item = nlohmann::json::object();
    item["server_id"] = r.server_id;
    item["channel_type"] = r.channel_type;
    item["sender_raw"] = r.sender_raw;
    item["received_at"] = r.received_at;
    item["thread_id"] = r.thread_id ? nlohmann::json(*r.thread_id) : nlohmann::json(nullptr);
    item["subject"] = r.subject ? nlohmann::json(*r.subject) : nlohmann::json(nullptr);
    item["body_excerpt"] = r.body_excerpt;
    item["reply_needed"] = r.reply_needed;
    item["waiting_on_user"] = r.waiting_on_user;
    out.push_back(std::move(item));
  }
  return out;
}

void localize_time_member(nlohmann::json& rows, std::string_view member) {
  if (!rows.is_array()) return;
  for (nlohmann::json& row : rows) {
    if (!row.is_object()) continue;
    const auto time = row.find(member);
    if (time != row.end() && time->is_string())
      *time = base::format_local_datetime(time->get_ref<const std::string&>());
  }
}

base::Result<std::vector<RecentChannelMessage>> recent_channel_messages(Storage& storage,
                                                                        const MessageCountFilter& filter,
                                                                        std::uint32_t limit) {
  const std::string sql =
      "SELECT ci.id, coalesce(ci.title, ''), ci.timestamp, coalesce(ci.text_content, ''), ci.source_type, "
      "coalesce(cmi.channel_type, ''), cmi.direction, coalesce(cmi.sender_raw, ''), "
      "coalesce(cmi.recipients_json, '') " +
      std::string(kCountFrom) + std::string(kCountFilter) + " ORDER BY ci.timestamp DESC LIMIT ?8";
  const QueryTexts texts{.prepare = "prepare recent_channel_messages",
                         .collect = "read recent-channel-message row",
                         .query = "query recent_channel_messages"};
  return read_all<RecentChannelMessage>(
      storage, sql, texts,
      [&](Statement& stmt) {
        bind_count_filter(stmt, filter);
        stmt.bind(8, static_cast<std::int64_t>(limit));
      },
      [](const Statement& stmt) -> base::Result<RecentChannelMessage> {
        auto c = VTRY(text_columns<9>(stmt));
        return RecentChannelMessage{std::move(c[0]), std::move(c[1]), std::move(c[2]), std::move(c[3]), std::move(c[4]),
                                    std::move(c[5]), std::move(c[6]), std::move(c[7]), std::move(c[8])};
      });
}

base::Result<std::int64_t> count_channel_messages(Storage& storage, const MessageCountFilter& filter) {
  auto conn = VTRY(storage_read_conn(storage));
  auto counted = [&]() -> base::Result<std::int64_t> {
    auto stmt =
        VTRY(Statement::prepare(*conn, "SELECT COUNT(*) " + std::string(kCountFrom) + std::string(kCountFilter)));
    bind_count_filter(stmt, filter);
    if (!VTRY(stmt.step())) return base::fail("no row");
    return int64_column(stmt, 0);
  }();
  if (!counted) return base::fail(base::Error::wrap("count_channel_messages", std::move(counted).error()));
  return *counted;
}

base::Result<std::vector<std::string>> distinct_channel_types(Storage& storage) {
  const QueryTexts texts{.prepare = "prepare distinct_channel_types",
                         .collect = "read channel-type row",
                         .query = "query distinct_channel_types"};
  return read_all<std::string>(
      storage,
      "SELECT DISTINCT channel_type FROM channel_messages_index WHERE channel_type IS NOT NULL AND channel_type != ''",
      texts, [](Statement&) {}, [](const Statement& stmt) { return text_column(stmt, 0); });
}

}  // namespace vantlecor::storage
