#include "screenshots/frames_lookup.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/poison_lock.h"
#include "base/text.h"
#include "base/time.h"
#include "storage/connection.h"

namespace vantlecor::screenshots {

namespace {

using std::chrono::milliseconds;

base::Error lookup_error(std::string_view context, const base::Error& cause) {
  return base::Error::wrap(std::string(context), cause);
}

// One row at most of a statement selecting kFrameColumns; the names give the error contexts.
struct SingleRowContexts {
  std::string_view prepare, query, read;
};
base::Result<std::optional<ScreenFrameListRow>> single_frame_row(const storage::Connection& conn, std::string_view sql,
                                                                 std::initializer_list<std::string_view> params,
                                                                 const SingleRowContexts& ctx) {
  auto stmt = storage::Statement::prepare(conn, sql);
  if (!stmt) return base::fail(lookup_error(ctx.prepare, stmt.error()));
  int index = 1;
  for (std::string_view p : params) stmt->bind(index++, p);
  if (auto bound = stmt->bind_status(); !bound) return base::fail(lookup_error(ctx.query, bound.error()));
  auto more = stmt->step();
  if (!more) return base::fail(lookup_error(ctx.read, more.error()));
  if (!*more) return std::optional<ScreenFrameListRow>{};
  auto row = read_screen_frame_row(*stmt);
  if (!row) return base::fail(lookup_error(ctx.read, row.error()));
  return std::optional<ScreenFrameListRow>(std::move(*row));
}

// A double as a signed 64-bit integer: truncated, saturating at the limits, NaN as 0.
std::int64_t saturating_i64(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (x <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

std::int64_t whole_millis(base::SystemTime from, base::SystemTime to) {
  return std::chrono::duration_cast<milliseconds>(to - from).count();
}

std::optional<std::string> optional_column_text(const storage::Statement& s, int col) {
  if (s.column_is_null(col)) return std::nullopt;
  return s.column_text(col);
}

}  // namespace

base::Result<base::SystemTime> parse_rfc3339_instant(std::string_view text) {
  auto at = base::parse_rfc3339(text);
  if (!at) return base::fail(base::Error::wrap(fmt::format("invalid RFC3339 instant: {}", text), at.error()));
  return *at;
}

std::string utc_text(base::SystemTime t) { return base::format_rfc3339(t, base::Fraction::Auto, base::Zone::Colon); }

std::string normalize_instant(std::string_view text) {
  auto at = base::parse_rfc3339(text);
  return at ? utc_text(*at) : std::string(text);
}

base::Result<std::optional<ScreenFrameListRow>> exact_pair_frame(FramesDb& db, std::string_view key) {
  auto guard = db.connection.lock();
  if (guard.poisoned()) return base::fail(frames_db_lock_poisoned());
  const std::string sql =
      fmt::format("SELECT {} FROM screen_frames WHERE text_captured_at = ?1 LIMIT 1", kFrameColumns);
  return single_frame_row(*guard, sql, {key},
                          {"prepare nearest_frame exact", "query nearest_frame exact", "read exact-pair row"});
}

base::Result<std::vector<ScreenFrameListRow>> nearest_frame_candidates(FramesDb& db, std::string_view key,
                                                                       const std::optional<std::string>& app_lower) {
  const std::string filter = app_lower ? " AND instr(unicode_lower(app_name), ?2) > 0" : "";
  const std::string after = fmt::format(
      "SELECT {} FROM screen_frames WHERE captured_at >= ?1{} ORDER BY captured_at ASC LIMIT 1", kFrameColumns, filter);
  const std::string before = fmt::format(
      "SELECT {} FROM screen_frames WHERE captured_at < ?1{} ORDER BY captured_at DESC LIMIT 1", kFrameColumns, filter);
  constexpr SingleRowContexts kContexts{"prepare nearest_frame", "query nearest_frame", "read nearest_frame row"};
  auto guard = db.connection.lock();
  if (guard.poisoned()) return base::fail(frames_db_lock_poisoned());
  std::vector<ScreenFrameListRow> candidates;
  for (const std::string& sql : {after, before}) {
    auto row = app_lower ? single_frame_row(*guard, sql, {key, *app_lower}, kContexts)
                         : single_frame_row(*guard, sql, {key}, kContexts);
    if (!row) return base::fail(row.error());
    if (*row) candidates.push_back(std::move(**row));
  }
  return candidates;
}

base::Result<std::optional<ScreenFrameListRow>> frame_by_id(FramesDb& db, std::string_view id) {
  auto guard = db.connection.lock();
  if (guard.poisoned()) return base::fail(frames_db_lock_poisoned());
  const std::string sql = fmt::format("SELECT {}\nFROM screen_frames WHERE id = ?1", kFrameColumns);
  return single_frame_row(*guard, sql, {id}, {"prepare frame_by_id", "query frame_by_id", "read frame row"});
}

base::Result<std::vector<FrameBucket>> frame_buckets(FramesDb& db, std::string_view since, std::string_view until,
                                                     std::uint32_t bucket_count,
                                                     const std::optional<std::string>& app) {
  const std::int64_t n = bucket_count == 0 ? 1 : std::min(bucket_count, kMaxScanBuckets);
  const base::SystemTime start = VTRY(parse_rfc3339_instant(since));
  const base::SystemTime end = VTRY(parse_rfc3339_instant(until));
  if (start >= end) return std::vector<FrameBucket>{};
  const double span = static_cast<double>(whole_millis(start, end));
  const double width = std::max(std::max(span, 1.0) / static_cast<double>(n), 1.0);

  const std::string app_lower = app ? base::to_lower(*app) : std::string();
  std::vector<std::pair<std::string, std::string>> rows;  // (id, captured_at), oldest first
  {
    auto guard = db.connection.lock();
    if (guard.poisoned()) return base::fail(frames_db_lock_poisoned());
    const std::string sql = app_lower.empty() ? "SELECT id, captured_at FROM screen_frames\n"
                                                "WHERE captured_at >= ?1 AND captured_at <= ?2\n"
                                                "ORDER BY captured_at ASC"
                                              : "SELECT id, captured_at FROM screen_frames\n"
                                                "WHERE captured_at >= ?1 AND captured_at <= ?2\n"
                                                "AND instr(unicode_lower(app_name), ?3) > 0\n"
                                                "ORDER BY captured_at ASC";
    auto stmt = storage::Statement::prepare(*guard, sql);
    if (!stmt) return base::fail(lookup_error("prepare frame_buckets scan", stmt.error()));
    stmt->bind(1, since).bind(2, until);
    if (!app_lower.empty()) stmt->bind(3, std::string_view(app_lower));
    for (bool first = true;; first = false) {
      auto more = stmt->step();
      if (!more)
        return base::fail(
            lookup_error(first ? "query frame_buckets scan" : "collect frame_buckets scan", more.error()));
      if (!*more) break;
      if (stmt->column_type(0) != SQLITE_TEXT || stmt->column_type(1) != SQLITE_TEXT)
        return base::fail(lookup_error("collect frame_buckets scan", base::Error("a column is not text")));
      rows.emplace_back(stmt->column_text(0), stmt->column_text(1));
    }
  }

  struct Working {
    std::optional<std::size_t> rep;  // index into rows
    std::uint64_t count = 0;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
  };
  std::vector<Working> working(static_cast<std::size_t>(n));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    auto at = base::parse_rfc3339(rows[r].second);
    if (!at) continue;
    const std::int64_t offset = whole_millis(start, *at);
    if (offset < 0) continue;
    const std::int64_t index = std::min(saturating_i64(static_cast<double>(offset) / width), n - 1);
    Working& bucket = working[static_cast<std::size_t>(index)];
    ++bucket.count;
    const std::int64_t centre = saturating_i64((static_cast<double>(index) + 0.5) * width);
    const std::int64_t distance = offset >= centre ? offset - centre : centre - offset;
    if (distance < bucket.best) {
      bucket.best = distance;
      bucket.rep = r;
    }
  }

  std::vector<FrameBucket> buckets;
  buckets.reserve(working.size());
  for (std::int64_t i = 0; i < n; ++i) {
    const Working& w = working[static_cast<std::size_t>(i)];
    FrameBucket b;
    b.start = utc_text(start + milliseconds(saturating_i64(width * static_cast<double>(i))));
    b.end = utc_text(start + milliseconds(saturating_i64(width * static_cast<double>(i + 1))));
    if (w.rep) {
      b.rep_id = rows[*w.rep].first;
      b.rep_captured_at = rows[*w.rep].second;
    }
    b.count = w.count;
    buckets.push_back(std::move(b));
  }
  return buckets;
}

base::Result<std::vector<FrameThumbRow>> thumbs_for_ids(FramesDb& db, std::span<const std::string> ids) {
  std::vector<FrameThumbRow> rows;
  if (ids.empty()) return rows;
  auto guard = db.connection.lock();
  if (guard.poisoned()) return base::fail(frames_db_lock_poisoned());
  auto stmt = storage::Statement::prepare(
      *guard, "SELECT id, app_name, window_title, width, height, thumb FROM screen_frames WHERE id = ?1");
  if (!stmt) return base::fail(lookup_error("prepare thumbs_for_ids", stmt.error()));
  storage::Statement& s = *stmt;
  for (const std::string& id : ids) {
    if (auto reset = s.reset(); !reset) return base::fail(lookup_error("query thumbs_for_ids", reset.error()));
    s.bind(1, std::string_view(id));
    if (auto bound = s.bind_status(); !bound) return base::fail(lookup_error("query thumbs_for_ids", bound.error()));
    auto more = s.step();
    if (!more) return base::fail(lookup_error("read thumb row", more.error()));
    if (!*more) continue;
    if (s.column_type(0) != SQLITE_TEXT || s.column_type(3) != SQLITE_INTEGER || s.column_type(4) != SQLITE_INTEGER)
      return base::fail(lookup_error("read thumb row", base::Error("a column has the wrong type")));
    FrameThumbRow row;
    row.id = s.column_text(0);
    row.app_name = optional_column_text(s, 1);
    row.window_title = optional_column_text(s, 2);
    row.width = s.column_int64(3);
    row.height = s.column_int64(4);
    if (!s.column_is_null(5)) row.thumb = s.column_blob(5);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vantlecor::screenshots
