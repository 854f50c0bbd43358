#include "storage/content_windows.h"

#include <chrono>

#include "base/log.h"
#include "base/text.h"
#include "storage/content_items.h"
#include "storage/database.h"
#include "storage/errors.h"
#include "storage/query_rows.h"

namespace vantlecor::storage {

namespace {

constexpr QueryTexts kWindowTexts{.prepare = "prepare list_content_items_in_window",
                                  .collect = "read windowed content item row",
                                  .query = "query list_content_items_in_window"};
constexpr std::string_view kMatchPrepare = "prepare list_captures_matching_in_window";
constexpr std::string_view kMatchQuery = "query list_captures_matching_in_window";
constexpr std::string_view kMatchSkipped = "list_captures_matching_in_window: skipping unreadable row";
constexpr auto kRecentAppSpan = std::chrono::seconds(300);

// " AND (ci.app_name IS NULL OR lower(ci.app_name) NOT IN (?,?,...))", one placeholder per
// excluded application; empty when there are none.
std::string exclusion_fragment(std::size_t excluded) {
  if (excluded == 0) return {};
  std::string out = " AND (ci.app_name IS NULL OR lower(ci.app_name) NOT IN (";
  for (std::size_t i = 0; i < excluded; ++i) out += i == 0 ? "?" : ",?";
  return out + "))";
}

// Binds each excluded application lower-cased, from parameter `next` on; returns the next
// free parameter.
int bind_excluded(Statement& stmt, int next, const std::vector<std::string>& excluded_apps) {
  for (const auto& app : excluded_apps) stmt.bind(next++, base::to_lower(app));
  return next;
}

// The whole query as one phrase of the word index.
std::string phrase_expression(std::string_view query) {
  std::string out = "\"";
  for (char c : query) {
    if (c != '"') out += c;
  }
  return out + "\"";
}

base::Result<CaptureMatch> read_capture_match(const Statement& s) {
  auto c = VTRY(text_columns<5>(s));
  return CaptureMatch{std::move(c[0]), std::move(c[1]), std::move(c[2]), std::move(c[3]), std::move(c[4])};
}

}  // namespace

base::Result<std::vector<WindowedContentItem>> list_content_items_in_window(
    Storage& storage, std::string_view start, std::string_view end, const std::optional<std::string>& source_type,
    const std::vector<std::string>& excluded_apps) {
  ConnGuard guard = storage.writer.lock();
  if (guard.poisoned()) return base::fail(lock_poisoned_error(std::move(guard)));

  const std::string sql =
      "SELECT ci.id, ci.source_type, coalesce(ci.app_name, ''), coalesce(ci.title, ''), ci.timestamp, "
      "ci.text_content FROM content_items ci WHERE ci.timestamp >= ? AND ci.timestamp <= ? AND "
      "length(ci.text_content) >= ?" +
      std::string(source_type ? " AND ci.source_type = ?" : "") + exclusion_fragment(excluded_apps.size()) +
      " ORDER BY ci.timestamp DESC LIMIT ?";
  auto stmt = VTRY(prepare_query(*guard, sql, kWindowTexts));
  stmt.bind(1, start).bind(2, end).bind(3, kWindowListingMinTextChars);
  int next = 4;
  if (source_type) stmt.bind(next++, *source_type);
  next = bind_excluded(stmt, next, excluded_apps);
  stmt.bind(next, kWindowListingLimit);
  return collect_all<WindowedContentItem>(
      stmt, kWindowTexts, [](const Statement& s) -> base::Result<WindowedContentItem> {
        auto c = VTRY(text_columns<6>(s));
        return WindowedContentItem{std::move(c[0]), std::move(c[1]), std::move(c[2]),
                                   std::move(c[3]), std::move(c[4]), std::move(c[5])};
      });
}

base::Result<std::vector<CaptureMatch>> list_captures_matching_in_window(Storage& storage, std::string_view query,
                                                                         std::string_view start, std::string_view end,
                                                                         std::int64_t min_text_len,
                                                                         const std::vector<std::string>& excluded_apps,
                                                                         std::int64_t limit) {
  ConnGuard conn = VTRY(storage_read_conn(storage));
  const std::string_view trimmed = base::trim_unicode(query);
  if (trimmed.empty()) return std::vector<CaptureMatch>{};

  const std::string sql =
      "SELECT ci.id, coalesce(ci.app_name, ''), coalesce(ci.title, ''), ci.timestamp, ci.text_content "
      "FROM content_items_fts fts JOIN content_items ci ON ci.rowid = fts.rowid WHERE content_items_fts MATCH ? "
      "AND ci.source_type = 'ScreenCapture' AND ci.timestamp >= ? AND ci.timestamp <= ? AND "
      "length(ci.text_content) >= ?" +
      exclusion_fragment(excluded_apps.size()) + " ORDER BY ci.timestamp DESC LIMIT ?";
  auto stmt = Statement::prepare(*conn, sql);
  if (!stmt) return base::fail(base::Error::wrap(std::string(kMatchPrepare), std::move(stmt).error()));
  stmt->bind(1, phrase_expression(trimmed)).bind(2, start).bind(3, end).bind(4, min_text_len);
  stmt->bind(bind_excluded(*stmt, 5, excluded_apps), limit);

  std::vector<CaptureMatch> rows;
  for (bool first = true;; first = false) {
    auto more = stmt->step();
    if (!more && first) return base::fail(base::Error::wrap(std::string(kMatchQuery), std::move(more).error()));
    if (!more) {
      // A failed step ends the listing; what was read stands.
      log::warn(kStorageTarget, kMatchSkipped, {log::text("error", more.error().chain())});
      (void)stmt->reset();  // the step's error was just logged; reset reports it again
      break;
    }
    if (!*more) break;
    if (auto row = read_capture_match(*stmt)) {
      rows.push_back(std::move(*row));
    } else {
      log::warn(kStorageTarget, kMatchSkipped, {log::text("error", row.error().chain())});
    }
  }
  return rows;
}

std::optional<std::string> most_recent_capture_app(Storage& storage, const base::Clock& clock) {
  const std::string since = content_timestamp_text(clock.now() - kRecentAppSpan);
  ConnGuard guard = storage.writer.lock();
  if (guard.poisoned()) return std::nullopt;
  auto stmt = Statement::prepare(*guard,
                                 "SELECT app_name FROM content_items WHERE source_type = 'ScreenCapture' AND "
                                 "timestamp >= ?1 AND app_name IS NOT NULL AND app_name != '' ORDER BY timestamp "
                                 "DESC LIMIT 1");
  if (!stmt) return std::nullopt;
  stmt->bind(1, since);
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  auto app = text_column(*stmt, 0);
  if (!app) return std::nullopt;
  return std::move(*app);
}

}  // namespace vantlecor::storage
