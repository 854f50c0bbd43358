#include "storage/contact_lookups.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "base/time.h"
#include "storage/connection.h"
#include "storage/database.h"
#include "storage/query_rows.h"

namespace vantlecor::storage {

namespace {

constexpr double kStrengthVolumeLog = 3.9318256327243257;  // ln 51: fifty messages give full volume
constexpr double kRecencyWindowDays = 90.0;
constexpr std::int64_t kSecondsPerStrengthDay = 86'400;

struct IdentityFields {
  std::optional<std::string> name, email, last_seen;
  bool is_vip = false;
};

// canonical_name, canonical_email, is_vip, last_meaningful_interaction_at from columns 0..3.
base::Result<IdentityFields> read_identity_fields(const Statement& s) {
  IdentityFields f;
  f.name = VTRY(optional_text_column(s, 0));
  f.email = VTRY(optional_text_column(s, 1));
  f.is_vip = VTRY(int64_column(s, 2)) != 0;
  f.last_seen = VTRY(optional_text_column(s, 3));
  return f;
}

base::Result<std::optional<IdentityFields>> live_identity(const Connection& conn, std::int64_t id) {
  auto stmt = VTRY(Statement::prepare(conn,
                                      "SELECT canonical_name, canonical_email, is_vip, last_meaningful_interaction_at "
                                      "FROM identities WHERE id = ?1 AND merged_into_identity_id IS NULL"));
  stmt.bind(1, id);
  if (!VTRY(stmt.step())) return std::optional<IdentityFields>{};
  return std::optional<IdentityFields>{VTRY(read_identity_fields(stmt))};
}

struct InboundStats {
  std::int64_t count = 0;
  std::optional<std::string> last;
};

base::Result<InboundStats> inbound_stats(const Connection& conn, std::int64_t id) {
  auto stmt = VTRY(Statement::prepare(conn,
                                      "SELECT COUNT(*), MAX(received_at) FROM channel_messages_index "
                                      "WHERE sender_identity_id = ?1 AND direction = 'inbound'"));
  stmt.bind(1, id);
  if (!VTRY(stmt.step())) return base::fail("no statistics row");
  InboundStats stats;
  stats.count = VTRY(int64_column(stmt, 0));
  stats.last = VTRY(optional_text_column(stmt, 1));
  return stats;
}

// 30 for a message today, falling to 0 at 90 days. A date in the future counts as today, so
// a sender's clock cannot lift anyone above the top of the scale.
double recency_score(const std::optional<std::string>& last, base::SystemTime now) {
  if (!last) return 0.0;
  auto when = base::parse_rfc3339(*last);
  if (!when) return 0.0;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *when).count();
  const auto days = std::max<std::int64_t>(0, elapsed / kSecondsPerStrengthDay);
  return 30.0 * std::max(0.0, 1.0 - static_cast<double>(days) / kRecencyWindowDays);
}

std::int64_t strength_tier(double strength) {
  if (strength >= 60.0) return 4;
  if (strength >= 40.0) return 3;
  if (strength >= 20.0) return 2;
  return 1;
}

template <class T>
nlohmann::json contact_json_or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json();
}

// Strongest first, unscored last; then most recently seen, never seen last.
bool contact_ranks_before(const ContactRow& a, const ContactRow& b) {
  if (a.relationship_strength.has_value() != b.relationship_strength.has_value())
    return a.relationship_strength.has_value();
  if (a.relationship_strength && *a.relationship_strength != *b.relationship_strength)
    return *a.relationship_strength > *b.relationship_strength;
  if (a.last_seen_at.has_value() != b.last_seen_at.has_value()) return a.last_seen_at.has_value();
  return a.last_seen_at && *a.last_seen_at > *b.last_seen_at;
}

}  // namespace

StrengthAndTier relationship_strength_and_tier(const Connection& conn, std::int64_t identity_id, bool is_vip,
                                               const base::Clock& clock) {
  auto stats = inbound_stats(conn, identity_id);
  if (!stats) {
    if (is_vip) return {30.0, 2};
    return {};
  }
  if (stats->count == 0 && !is_vip) return {};
  const double volume = std::log(static_cast<double>(stats->count) + 1.0) / kStrengthVolumeLog;
  double strength = 30.0 * volume + recency_score(stats->last, clock.now()) + 10.0 + (is_vip ? 20.0 : 0.0);
  strength = std::clamp(strength, 0.0, 100.0);
  return {strength, strength_tier(strength)};
}

std::optional<ContactRow> identity_brief_row(const Connection& conn, std::int64_t identity_id,
                                             const base::Clock& clock) {
  auto fields = live_identity(conn, identity_id);
  if (!fields || !*fields) return std::nullopt;
  const auto& f = **fields;
  const auto score = relationship_strength_and_tier(conn, identity_id, f.is_vip, clock);
  return ContactRow{.server_contact_id = {},
                    .identity_id = identity_id,
                    .display_name = f.name,
                    .email_address = f.email,
                    .relationship_tier = score.tier,
                    .is_vip = f.is_vip,
                    .relationship_strength = score.strength,
                    .last_seen_at = f.last_seen};
}

base::Result<std::vector<ContactRow>> search_contacts_by_name(Storage& storage, std::string_view query,
                                                              std::size_t limit, const base::Clock& clock) {
  auto conn = VTRY(storage_read_conn(storage));
  const auto clamped = static_cast<std::int64_t>(std::clamp<std::size_t>(limit, 1, kMaxContactResults));
  const std::string pattern = "%" + base::to_lower(base::trim_unicode(query)) + "%";
  std::vector<std::int64_t> ids;
  {
    auto stmt = VTRY(prepare_query(*conn, "SELECT DISTINCT i.id" + std::string(kLiveIdentityNameMatch) + " LIMIT ?2",
                                   {.prepare = "prepare search_contacts_by_name", .collect = {}}));
    stmt.bind(1, pattern).bind(2, clamped);
    // Binding, stepping and reading errors go up as they are.
    while (VTRY(stmt.step())) ids.push_back(VTRY(int64_column(stmt, 0)));
  }
  std::vector<ContactRow> rows;
  for (const auto id : ids) {
    if (auto row = identity_brief_row(*conn, id, clock)) rows.push_back(std::move(*row));
  }
  std::ranges::stable_sort(rows, contact_ranks_before);
  return rows;
}

base::Result<std::optional<ChannelContactRow>> query_contact_by_email(Storage& storage, std::string_view address,
                                                                      const base::Clock& clock) {
  auto conn = VTRY(storage_read_conn(storage));
  auto find = [&]() -> base::Result<std::optional<std::int64_t>> {
    auto stmt =
        VTRY(Statement::prepare(*conn,
                                "SELECT i.id FROM identities i "
                                "LEFT JOIN identity_aliases a ON a.identity_id = i.id AND a.alias_kind = 'Email' "
                                "WHERE i.merged_into_identity_id IS NULL AND ("
                                "lower(COALESCE(i.canonical_email, '')) = lower(?1) OR "
                                "lower(COALESCE(a.alias_value, '')) = lower(?1)) LIMIT 1"));
    stmt.bind(1, address);
    if (!VTRY(stmt.step())) return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>{VTRY(int64_column(stmt, 0))};
  };
  auto id = find();
  if (!id) return base::fail(base::Error::wrap("query_contact_by_email: identity lookup", std::move(id).error()));
  if (!*id) return std::optional<ChannelContactRow>{};
  return std::optional<ChannelContactRow>{
      VTRY(channel_contact_row_for_identity(*conn, **id, std::string(address), clock))};
}

base::Result<ChannelContactRow> channel_contact_row_for_identity(const Connection& conn, std::int64_t identity_id,
                                                                 const std::optional<std::string>& fallback_email,
                                                                 const base::Clock& clock) {
  auto read = [&]() -> base::Result<std::pair<IdentityFields, std::string>> {
    auto stmt = VTRY(Statement::prepare(conn,
                                        "SELECT canonical_name, canonical_email, is_vip, "
                                        "last_meaningful_interaction_at, updated_at FROM identities WHERE id = ?1"));
    stmt.bind(1, identity_id);
    if (!VTRY(stmt.step())) return base::fail("no identity with that id");
    auto fields = VTRY(read_identity_fields(stmt));
    auto updated_at = VTRY(text_column(stmt, 4));
    return std::pair{std::move(fields), std::move(updated_at)};
  };
  auto row = read();
  if (!row)
    return base::fail(base::Error::wrap("channel_contact_row_for_identity: identity row", std::move(row).error()));
  auto& [f, updated_at] = *row;
  const auto score = relationship_strength_and_tier(conn, identity_id, f.is_vip, clock);
  ChannelContactRow out;
  out.identity_id = identity_id;
  out.relationship_tier = score.tier;
  out.relationship_strength = score.strength;
  out.updated_at = std::move(updated_at);
  out.display_name = std::move(f.name);
  out.email_address = f.email ? std::move(f.email) : fallback_email;
  out.last_seen_at = std::move(f.last_seen);
  out.is_vip = f.is_vip;
  return out;
}

nlohmann::json contact_row_json(const ContactRow& row) {
  nlohmann::json out = nlohmann::json::object();
  out["server_contact_id"] = row.server_contact_id;
  out["identity_id"] = contact_json_or_null(row.identity_id);
  out["display_name"] = contact_json_or_null(row.display_name);
  out["email_address"] = contact_json_or_null(row.email_address);
  out["relationship_tier"] = contact_json_or_null(row.relationship_tier);
  out["is_vip"] = row.is_vip;
  out["relationship_strength"] = row.relationship_strength && std::isfinite(*row.relationship_strength)
                                     ? contact_json_or_null(row.relationship_strength)
                                     : nlohmann::json();
  out["last_seen_at"] = contact_json_or_null(row.last_seen_at);
  return out;
}

base::Result<std::map<std::string, MessageDirection>> message_directions(
    Storage& storage, const std::vector<std::string>& content_item_ids) {
  std::map<std::string, MessageDirection> out;
  if (content_item_ids.empty()) return out;
  std::string placeholders;
  for (std::size_t i = 0; i < content_item_ids.size(); ++i) placeholders += i == 0 ? "?" : ",?";
  constexpr QueryTexts kTexts = {.prepare = "prepare message_directions",
                                 .collect = "read message_directions row",
                                 .query = "query message_directions"};
  auto conn = VTRY(storage_read_conn(storage));
  auto stmt = VTRY(prepare_query(*conn,
                                 "SELECT content_item_id, direction, sender_raw, recipients_json "
                                 "FROM channel_messages_index WHERE content_item_id IN (" +
                                     placeholders + ")",
                                 kTexts));
  for (std::size_t i = 0; i < content_item_ids.size(); ++i) stmt.bind(static_cast<int>(i) + 1, content_item_ids[i]);
  VTRY(collect_rows(stmt, kTexts, [&](const Statement& s) -> base::Status {
    auto id = VTRY(text_column(s, 0));
    auto direction = VTRY(optional_text_column(s, 1));
    auto sender = VTRY(optional_text_column(s, 2));
    auto recipients = VTRY(optional_text_column(s, 3));
    out[std::move(id)] = {direction.value_or(""), sender.value_or(""), std::move(recipients)};
    return {};
  }));
  return out;
}

base::Result<std::optional<std::string>> read_identity_profile(Storage& storage) {
  auto conn = VTRY(storage_read_conn(storage));
  auto stmt = VTRY(prepare_query(*conn, "SELECT profile_json FROM identity_profile WHERE id = 1",
                                 {.prepare = "prepare read_identity_profile", .collect = "read_identity_profile"}));
  auto row = stmt.step();
  if (!row) return base::fail(base::Error::wrap("read_identity_profile", std::move(row).error()));
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(VTRY(text_column(stmt, 0)));
}

std::optional<std::pair<std::string, std::string>> read_working_hours(Storage& storage) {
  auto text = read_identity_profile(storage);
  if (!text || !*text) return std::nullopt;
  const nlohmann::json profile = nlohmann::json::parse(**text, nullptr, false);
  if (!profile.is_object()) return std::nullopt;
  const auto hours = profile.find("workingHours");
  if (hours == profile.end() || !hours->is_object()) return std::nullopt;
  const auto start = hours->find("start");
  const auto end = hours->find("end");
  if (start == hours->end() || end == hours->end() || !start->is_string() || !end->is_string()) return std::nullopt;
  return std::pair{start->get<std::string>(), end->get<std::string>()};
}

}  // namespace vantlecor::storage
