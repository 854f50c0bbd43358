#include "storage/thread_state.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "base/time.h"
#include "storage/content_items.h"
#include "storage/join_sync.h"
#include "storage/query_rows.h"
#include "storage/write_steps.h"

namespace vantlecor::storage {
namespace {

constexpr std::string_view kThreadMessagesSql =
    "SELECT cmi.direction, cmi.received_at, cmi.reply_needed, cmi.is_decision_request, cmi.decision_kind, "
    "cmi.is_closure, cmi.tone, cmi.sender_email_lower, ci.title, cmi.channel_type "
    "FROM channel_messages_index cmi LEFT JOIN content_items ci ON ci.id = cmi.content_item_id "
    "WHERE cmi.thread_id = ?1 ORDER BY cmi.received_at ASC";

constexpr std::string_view kThreadUpsertSql =
    "INSERT INTO channel_threads (server_thread_id, channel_type, subject, last_message_at, "
    "participant_emails_json, waiting_on_user, resolved, updated_at, waiting_on_them, stalled_since, "
    "decision_pending, decision_kind, escalation_level) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
    "ON CONFLICT(server_thread_id) DO UPDATE SET channel_type = excluded.channel_type, "
    "subject = excluded.subject, last_message_at = excluded.last_message_at, "
    "participant_emails_json = excluded.participant_emails_json, waiting_on_user = excluded.waiting_on_user, "
    "resolved = excluded.resolved, updated_at = excluded.updated_at, waiting_on_them = excluded.waiting_on_them, "
    "stalled_since = excluded.stalled_since, decision_pending = excluded.decision_pending, "
    "decision_kind = excluded.decision_kind, escalation_level = excluded.escalation_level";

constexpr std::int64_t kMinStallMinutes = 2'880;   // two days
constexpr std::int64_t kMaxStallMinutes = 20'160;  // fourteen days

struct ThreadMessage {
  std::string direction;  // "inbound" when stored NULL
  std::string received_at;
  std::optional<base::SystemTime> at;  // received_at when it parses
  bool reply_needed = false;
  bool decision_request = false;
  std::optional<std::string> decision_kind;
  bool closure = false;
  std::optional<std::string> tone;
  std::optional<std::string> sender_email_lower;
  std::optional<std::string> title;
  std::string channel_type;
};

base::Result<ThreadMessage> read_thread_message(const Statement& s) {
  ThreadMessage m;
  m.direction = nullable_text(s, 0).value_or("inbound");
  m.received_at = s.column_text(1);
  if (auto t = base::parse_rfc3339(m.received_at)) m.at = *t;
  m.reply_needed = s.column_int64(2) != 0;
  m.decision_request = s.column_int64(3) != 0;
  m.decision_kind = nullable_text(s, 4);
  m.closure = s.column_int64(5) != 0;
  m.tone = nullable_text(s, 6);
  m.sender_email_lower = nullable_text(s, 7);
  m.title = nullable_text(s, 8);
  m.channel_type = nullable_text(s, 9).value_or("");
  return m;
}

std::int64_t whole_minutes(base::SystemTime from, base::SystemTime to) {
  return std::chrono::duration_cast<std::chrono::minutes>(to - from).count();
}

// Twice the mean gap between the parseable receive times, within two and fourteen days.
std::int64_t stall_threshold_minutes(const std::vector<ThreadMessage>& rows) {
  std::vector<base::SystemTime> times;
  for (const ThreadMessage& m : rows)
    if (m.at) times.push_back(*m.at);
  if (times.size() < 2) return kMinStallMinutes;
  const std::int64_t span = std::max<std::int64_t>(0, whole_minutes(times.front(), times.back()));
  const double doubled = 2.0 * static_cast<double>(span) / static_cast<double>(times.size() - 1);
  return static_cast<std::int64_t>(
      std::clamp(doubled, static_cast<double>(kMinStallMinutes), static_cast<double>(kMaxStallMinutes)));
}

struct ThreadRow {
  std::string channel_type;
  std::optional<std::string> subject;
  std::string last_message_at;
  std::string participants_json;
  bool waiting_on_user = false;
  bool resolved = false;
  bool waiting_on_them = false;
  std::optional<std::string> stalled_since;
  bool decision_pending = false;
  std::optional<std::string> decision_kind;
  std::optional<std::string> escalation_level;
};

ThreadRow derive_thread_row(const std::vector<ThreadMessage>& rows, base::SystemTime now) {
  const auto is_inbound = [](const ThreadMessage& m) { return base::ascii_iequals(m.direction, "inbound"); };
  std::optional<base::SystemTime> last_outbound;
  for (const ThreadMessage& m : rows)
    if (m.at && base::ascii_iequals(m.direction, "outbound") && (!last_outbound || *m.at > *last_outbound))
      last_outbound = m.at;
  const auto after_last_outbound = [&](const ThreadMessage& m) {
    return m.at.has_value() && (!last_outbound || *m.at > *last_outbound);
  };
  const auto open_inbound = [&](const ThreadMessage& m) { return is_inbound(m) && after_last_outbound(m); };

  const ThreadMessage& last = rows.back();
  ThreadRow out;
  const bool closure = last.closure;
  out.resolved = closure;
  out.last_message_at = last.received_at;
  out.waiting_on_user = is_inbound(last) && !closure && std::ranges::any_of(rows, [&](const ThreadMessage& m) {
                          return m.reply_needed && open_inbound(m);
                        });
  out.waiting_on_them = !is_inbound(last) && !closure;

  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (!it->decision_request || !open_inbound(*it)) continue;
    out.decision_pending = !closure;
    out.decision_kind = it->decision_kind;
    break;
  }

  for (const ThreadMessage& m : rows) {
    if (!open_inbound(m) || !m.tone) continue;
    if (*m.tone == "escalating") {
      out.escalation_level = "explicit";
      break;
    }
    if (*m.tone == "frustrated") out.escalation_level = "tone";
  }
  if (closure) out.escalation_level.reset();

  const std::int64_t threshold = stall_threshold_minutes(rows);
  if (last.at && !closure && whole_minutes(*last.at, now) > threshold) out.stalled_since = last.received_at;

  for (const ThreadMessage& m : rows)
    if (!m.channel_type.empty()) {
      out.channel_type = m.channel_type;
      break;
    }
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if (it->title) {
      out.subject = it->title;
      break;
    }

  base::Json participants = base::Json::array();
  std::vector<std::string> seen;
  for (const ThreadMessage& m : rows) {
    if (!m.sender_email_lower || m.sender_email_lower->empty()) continue;
    std::string address = base::to_lower(*m.sender_email_lower);
    if (std::ranges::find(seen, address) != seen.end()) continue;
    participants.push_back(address);
    seen.push_back(std::move(address));
  }
  out.participants_json = base::compact(participants);
  return out;
}

}  // namespace

base::Status recompute_thread_state(const Connection& writer, std::string_view thread_id, const base::Clock& clock) {
  static constexpr QueryTexts kTexts{.prepare = "prepare recompute_thread_state query",
                                     .collect = "read recompute_thread_state row",
                                     .query = "query recompute_thread_state"};
  auto select = VTRY(prepare_query(writer, kThreadMessagesSql, kTexts));
  select.bind(1, thread_id);
  const auto rows = VTRY(collect_all<ThreadMessage>(select, kTexts, read_thread_message));
  if (rows.empty()) return {};

  const base::SystemTime now = clock.now();
  const ThreadRow row = derive_thread_row(rows, now);

  WriteStep upsert(writer, kThreadUpsertSql, "upsert channel_thread (recompute)");
  VTRY(upsert.run([&](Statement& s) {
    s.bind(1, thread_id).bind(2, row.channel_type);
    bind_optional(s, 3, row.subject);
    s.bind(4, row.last_message_at)
        .bind(5, row.participants_json)
        .bind(6, std::int64_t{row.waiting_on_user})
        .bind(7, std::int64_t{row.resolved})
        .bind(8, content_timestamp_text(now))
        .bind(9, std::int64_t{row.waiting_on_them});
    bind_optional(s, 10, row.stalled_since);
    s.bind(11, std::int64_t{row.decision_pending});
    bind_optional(s, 12, row.decision_kind);
    bind_optional(s, 13, row.escalation_level);
  }));
  return resolve_id_for_join_sync(writer, kThreadParticipantsJoin, thread_id, row.participants_json);
}

}  // namespace vantlecor::storage
