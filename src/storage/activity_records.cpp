#include "storage/activity_records.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "base/text.h"
#include "base/time.h"
#include "storage/connection.h"
#include "storage/database.h"
#include "storage/errors.h"
#include "storage/query_rows.h"

namespace vantlecor::storage {

namespace {

constexpr std::string_view kActivityCardsSql =
    "SELECT id, started_at, ended_at, active_seconds, title, summary, detail, category, primary_app, "
    "primary_domain, distractions_json, entities_json, salience, source_segment_ids, distilled, model_used, "
    "prompt_rev FROM activity_cards WHERE status = 'active' AND started_at < ?2 AND ended_at > ?1 "
    "ORDER BY started_at ASC LIMIT ?3";

constexpr std::string_view kActivitySegmentsSql =
    "SELECT id, bucket_start, started_at, ended_at, active_seconds, primary_app, primary_domain, summary, detail, "
    "salience, entities_json, source_item_ids, distilled, model_used, prompt_rev FROM activity_segments "
    "WHERE started_at >= ?1 AND started_at <= ?2 AND salience >= ?3 ORDER BY started_at DESC LIMIT ?4";

constexpr std::string_view kFocusSessionsSql =
    "SELECT app_name, window_title, gained_at, lost_at, active_seconds, domain FROM app_focus_sessions "
    "WHERE gained_at < ?2 AND COALESCE(lost_at, ?3) > ?1 ORDER BY gained_at ASC LIMIT ?4";

constexpr std::string_view kCloseOrphansSql =
    "UPDATE app_focus_sessions SET lost_at = strftime('%Y-%m-%dT%H:%M:%S+00:00', gained_at, "
    "'+' || MIN(active_seconds, ?1) || ' seconds') WHERE lost_at IS NULL AND gained_at < ?2";

constexpr std::int64_t kOrphanCapSeconds = 14400;

// A stored time: RFC 3339, else a date-time without a zone read as UTC.
std::optional<base::SystemTime> stored_instant(std::string_view text) {
  if (auto t = base::parse_rfc3339(text)) return *t;
  if (auto t = base::parse_rfc3339(std::string(text) + "Z")) return *t;
  return std::nullopt;
}

// Reads one row's columns in order; texts must be valid UTF-8.
class ActivityColumnCursor {
 public:
  explicit ActivityColumnCursor(const Statement& stmt) : stmt_(stmt) {}

  base::Result<std::string> text() {
    auto value = VTRY(text_column(stmt_, col_));
    VTRY(check_utf8(value));
    return value;
  }
  base::Result<std::optional<std::string>> optional_text() {
    auto value = VTRY(optional_text_column(stmt_, col_));
    if (!value) {
      ++col_;
      return value;
    }
    VTRY(check_utf8(*value));
    return value;
  }
  base::Result<std::int64_t> integer() { return int64_column(stmt_, col_++); }
  base::Result<bool> flag() {
    const std::int64_t value = VTRY(integer());
    return value != 0;
  }

 private:
  base::Status check_utf8(std::string_view value) {
    const int col = col_++;
    if (!base::is_valid_utf8(value)) return base::fail(fmt::format("invalid UTF-8 text at index {}", col));
    return {};
  }

  const Statement& stmt_;
  int col_ = 0;
};

base::Result<ActivityCardRow> read_activity_card(const Statement& stmt) {
  ActivityColumnCursor c(stmt);
  ActivityCardRow row;
  row.id = VTRY(c.integer());
  row.started_at = VTRY(c.text());
  row.ended_at = VTRY(c.text());
  row.active_seconds = VTRY(c.integer());
  row.title = VTRY(c.text());
  row.summary = VTRY(c.text());
  row.detail = VTRY(c.optional_text());
  row.category = VTRY(c.text());
  row.primary_app = VTRY(c.text());
  row.primary_domain = VTRY(c.optional_text());
  row.distractions_json = VTRY(c.optional_text());
  row.entities_json = VTRY(c.optional_text());
  row.salience = VTRY(c.integer());
  row.source_segment_ids = VTRY(c.optional_text());
  row.distilled = VTRY(c.flag());
  row.model_used = VTRY(c.text());
  row.prompt_rev = VTRY(c.integer());
  return row;
}

base::Result<ActivitySegmentRow> read_activity_segment(const Statement& stmt) {
  ActivityColumnCursor c(stmt);
  ActivitySegmentRow row;
  row.id = VTRY(c.integer());
  row.bucket_start = VTRY(c.text());
  row.started_at = VTRY(c.text());
  row.ended_at = VTRY(c.text());
  row.active_seconds = VTRY(c.integer());
  row.primary_app = VTRY(c.text());
  row.primary_domain = VTRY(c.optional_text());
  row.summary = VTRY(c.text());
  row.detail = VTRY(c.optional_text());
  row.salience = VTRY(c.integer());
  row.entities_json = VTRY(c.optional_text());
  row.source_item_ids = VTRY(c.optional_text());
  row.distilled = VTRY(c.flag());
  row.model_used = VTRY(c.text());
  row.prompt_rev = VTRY(c.integer());
  return row;
}

base::Result<FocusSessionRow> read_focus_session(const Statement& stmt) {
  ActivityColumnCursor c(stmt);
  FocusSessionRow row;
  row.app_name = VTRY(c.text());
  row.window_title = VTRY(c.text());
  row.gained_at = VTRY(c.text());
  row.lost_at = VTRY(c.optional_text());
  row.active_seconds = VTRY(c.integer());
  row.domain = VTRY(c.optional_text());
  return row;
}

nlohmann::ordered_json activity_json_text(const std::optional<std::string>& text) {
  if (text) return *text;
  return nullptr;
}

}  // namespace

bool span_contains_instant(std::string_view start, const std::optional<std::string>& end, std::string_view instant) {
  const auto at = stored_instant(instant);
  const auto from = stored_instant(start);
  if (!at || !from || *at < *from) return false;
  if (!end) return true;
  const auto until = stored_instant(*end);
  return !until || *at < *until;
}

base::Result<std::vector<ActivityCardRow>> list_activity_cards_in_window(Storage& storage, std::string_view start,
                                                                         std::string_view end, std::uint32_t limit) {
  constexpr QueryTexts texts{.prepare = "prepare list_activity_cards_in_window",
                             .collect = "collect activity cards",
                             .query = "query list_activity_cards_in_window"};
  return read_all<ActivityCardRow>(
      storage, kActivityCardsSql, texts,
      [&](Statement& s) { s.bind(1, start).bind(2, end).bind(3, static_cast<std::int64_t>(limit)); },
      read_activity_card);
}

base::Result<std::vector<ActivitySegmentRow>> list_activity_segments_in_window(Storage& storage, std::string_view start,
                                                                               std::string_view end,
                                                                               std::int64_t min_salience,
                                                                               std::uint32_t limit) {
  constexpr QueryTexts texts{.prepare = "prepare list_activity_segments_in_window",
                             .collect = "collect activity segments",
                             .query = "query list_activity_segments_in_window"};
  return read_all<ActivitySegmentRow>(
      storage, kActivitySegmentsSql, texts,
      [&](Statement& s) {
        s.bind(1, start).bind(2, end).bind(3, min_salience).bind(4, static_cast<std::int64_t>(limit));
      },
      read_activity_segment);
}

base::Result<std::vector<FocusSessionRow>> list_focus_sessions_in_window(Storage& storage, std::string_view start,
                                                                         std::string_view end, std::uint32_t limit,
                                                                         const base::Clock& clock) {
  constexpr QueryTexts texts{.prepare = "prepare list_focus_sessions_in_window",
                             .collect = "collect focus session rows",
                             .query = "query list_focus_sessions_in_window"};
  const std::string now = base::format_rfc3339(clock.now(), base::Fraction::Auto, base::Zone::Colon);
  return read_all<FocusSessionRow>(
      storage, kFocusSessionsSql, texts,
      [&](Statement& s) { s.bind(1, start).bind(2, end).bind(3, now).bind(4, static_cast<std::int64_t>(limit)); },
      read_focus_session);
}

base::Result<ActivityAtInstant> activity_at_instant_lookup(Storage& storage, std::string_view instant,
                                                           const base::Clock& clock) {
  using std::chrono::seconds;
  const auto t = base::parse_rfc3339(instant);
  if (!t) return base::fail("bad instant: " + t.error().message);
  const auto at = [&](seconds shift) {
    return base::format_rfc3339(*t + shift, base::Fraction::Auto, base::Zone::Colon);
  };
  ActivityAtInstant out;
  out.instant = at(seconds(0));

  auto cards = VTRY(list_activity_cards_in_window(storage, out.instant, at(seconds(1)), 1));
  if (!cards.empty()) out.card = std::move(cards.front());

  auto segments = VTRY(list_activity_segments_in_window(storage, at(seconds(-1800)), out.instant, 0, 4));
  for (auto& segment : segments) {
    if (span_contains_instant(segment.started_at, segment.ended_at, out.instant)) {
      out.segment = std::move(segment);
      break;
    }
  }

  out.sessions = VTRY(list_focus_sessions_in_window(storage, at(seconds(-1200)), at(seconds(1200)), 24, clock));
  return out;
}

base::Result<std::uint64_t> close_orphan_focus_sessions(Storage& storage, std::string_view activated_at) {
  std::uint64_t rows = 0;
  {
    auto conn = storage.writer.lock();
    if (conn.poisoned()) return base::fail(lock_poisoned_error(std::move(conn)));
    constexpr std::string_view context = "failed to cleanup unclosed focus sessions";
    auto stmt = Statement::prepare(*conn, kCloseOrphansSql);
    if (!stmt) return base::fail(base::Error::wrap(std::string(context), std::move(stmt).error()));
    stmt->bind(1, kOrphanCapSeconds).bind(2, activated_at);
    if (auto done = stmt->step(); !done)
      return base::fail(base::Error::wrap(std::string(context), std::move(done).error()));
    rows = static_cast<std::uint64_t>(conn->changes());
  }
  if (rows > 0) {
    log::info(kStorageTarget, "closed orphan focus sessions left by previous crash", {log::display("rows", rows)});
  }
  return rows;
}

base::Status insert_focus_session(Storage& storage, const FocusSessionRow& row) {
  auto conn = storage.writer.lock();
  if (conn.poisoned()) return base::fail(lock_poisoned_error(std::move(conn)));
  constexpr std::string_view context = "failed to insert focus session";
  auto stmt = Statement::prepare(*conn,
                                 "INSERT INTO app_focus_sessions (app_name, window_title, gained_at, lost_at, "
                                 "active_seconds, domain) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!stmt) return base::fail(base::Error::wrap(std::string(context), std::move(stmt).error()));
  stmt->bind(1, row.app_name).bind(2, row.window_title).bind(3, row.gained_at);
  if (row.lost_at) {
    stmt->bind(4, *row.lost_at);
  } else {
    stmt->bind_null(4);
  }
  stmt->bind(5, row.active_seconds);
  if (row.domain) {
    stmt->bind(6, *row.domain);
  } else {
    stmt->bind_null(6);
  }
  if (auto done = stmt->step(); !done)
    return base::fail(base::Error::wrap(std::string(context), std::move(done).error()));
  return {};
}

nlohmann::ordered_json activity_card_json(const ActivityCardRow& row) {
  return {{"id", row.id},
          {"startedAt", row.started_at},
          {"endedAt", row.ended_at},
          {"activeSeconds", row.active_seconds},
          {"title", row.title},
          {"summary", row.summary},
          {"detail", activity_json_text(row.detail)},
          {"category", row.category},
          {"primaryApp", row.primary_app},
          {"primaryDomain", activity_json_text(row.primary_domain)},
          {"distractionsJson", activity_json_text(row.distractions_json)},
          {"entitiesJson", activity_json_text(row.entities_json)},
          {"salience", row.salience},
          {"sourceSegmentIds", activity_json_text(row.source_segment_ids)},
          {"distilled", row.distilled},
          {"modelUsed", row.model_used},
          {"promptRev", row.prompt_rev}};
}

nlohmann::ordered_json activity_segment_json(const ActivitySegmentRow& row) {
  return {{"id", row.id},
          {"bucketStart", row.bucket_start},
          {"startedAt", row.started_at},
          {"endedAt", row.ended_at},
          {"activeSeconds", row.active_seconds},
          {"primaryApp", row.primary_app},
          {"primaryDomain", activity_json_text(row.primary_domain)},
          {"summary", row.summary},
          {"detail", activity_json_text(row.detail)},
          {"salience", row.salience},
          {"entitiesJson", activity_json_text(row.entities_json)},
          {"sourceItemIds", activity_json_text(row.source_item_ids)},
          {"distilled", row.distilled},
          {"modelUsed", row.model_used},
          {"promptRev", row.prompt_rev}};
}

nlohmann::ordered_json focus_session_json(const FocusSessionRow& row) {
  return {{"appName", row.app_name},
          {"windowTitle", row.window_title},
          {"gainedAt", row.gained_at},
          {"lostAt", activity_json_text(row.lost_at)},
          {"activeSeconds", row.active_seconds},
          {"domain", activity_json_text(row.domain)}};
}

}  // namespace vantlecor::storage
