#include "storage/content_by_source.h"

#include <sqlite3.h>

#include "storage/query_rows.h"

namespace vantlecor::storage {

namespace {

constexpr QueryTexts kCodeRepoTexts{.prepare = "prepare list_code_repo_in_window",
                                    .collect = "read code-repo row",
                                    .query = "query list_code_repo_in_window"};
constexpr QueryTexts kMeetingsTexts{.prepare = "prepare list_meetings_in_window",
                                    .collect = "read meeting row",
                                    .query = "query list_meetings_in_window"};
constexpr QueryTexts kRecentMeetingsTexts{
    .prepare = "prepare list_recent_meetings", .collect = "read meeting row", .query = "query list_recent_meetings"};
constexpr QueryTexts kBySourceTexts{.prepare = "failed to prepare list_by_source",
                                    .collect = "failed to read row",
                                    .query = "failed to query list_by_source"};

// Columns: id, coalesce(title, ''), timestamp, text_content.
base::Result<MeetingItem> read_meeting(const Statement& s) {
  auto c = VTRY(text_columns<4>(s));
  return MeetingItem{std::move(c[0]), std::move(c[1]), std::move(c[2]), std::move(c[3])};
}

// The eight columns of list_by_source must hold text, except app_name and title (4, 5),
// which may also be NULL; read_content_item_row then applies its own fallbacks.
base::Status expect_item_columns(const Statement& s) {
  for (int col : {0, 1, 2, 3, 6, 7}) VTRY(expect_column(s, col, SQLITE_TEXT));
  for (int col : {4, 5}) VTRY(optional_text_column(s, col));
  return {};
}

}  // namespace

base::Result<std::vector<CodeRepoItem>> list_code_repo_in_window(Storage& storage, std::string_view start,
                                                                 std::string_view end) {
  return read_all<CodeRepoItem>(
      storage,
      "SELECT id, source_id, coalesce(title, ''), timestamp, text_content FROM content_items WHERE source_type = "
      "'CodeRepo' AND timestamp >= ?1 AND timestamp <= ?2 ORDER BY timestamp DESC LIMIT ?3",
      kCodeRepoTexts, [&](Statement& stmt) { stmt.bind(1, start).bind(2, end).bind(3, kCodeRepoWindowLimit); },
      [](const Statement& s) -> base::Result<CodeRepoItem> {
        auto c = VTRY(text_columns<5>(s));
        return CodeRepoItem{std::move(c[0]), std::move(c[1]), std::move(c[2]), std::move(c[3]), std::move(c[4])};
      });
}

base::Result<std::vector<MeetingItem>> list_meetings_in_window(Storage& storage, std::string_view start,
                                                               std::string_view end) {
  return read_all<MeetingItem>(
      storage,
      "SELECT id, coalesce(title, ''), timestamp, text_content FROM content_items WHERE source_type = "
      "'MeetingTranscript' AND timestamp >= ?1 AND timestamp <= ?2 AND length(text_content) >= ?3 ORDER BY "
      "timestamp DESC LIMIT ?4",
      kMeetingsTexts,
      [&](Statement& stmt) {
        stmt.bind(1, start).bind(2, end).bind(3, kMeetingMinTextChars).bind(4, kMeetingWindowLimit);
      },
      read_meeting);
}

base::Result<std::vector<MeetingItem>> list_recent_meetings(Storage& storage) {
  return read_all<MeetingItem>(
      storage,
      "SELECT id, coalesce(title, ''), timestamp, text_content FROM content_items WHERE source_type = "
      "'MeetingTranscript' AND length(text_content) >= ?1 ORDER BY timestamp DESC LIMIT ?2",
      kRecentMeetingsTexts, [](Statement& stmt) { stmt.bind(1, kMeetingMinTextChars).bind(2, kRecentMeetingsLimit); },
      read_meeting);
}

base::Result<std::vector<std::pair<std::string, ContentItem>>> list_by_source(Storage& storage, SourceType source_type,
                                                                              std::uint32_t limit,
                                                                              const base::Clock& clock) {
  using Row = std::pair<std::string, ContentItem>;
  return read_all<Row>(
      storage,
      "SELECT id, " + std::string(kContentItemColumns) +
          " FROM content_items WHERE source_type = ?1 ORDER BY timestamp DESC LIMIT ?2",
      kBySourceTexts,
      [&](Statement& stmt) { stmt.bind(1, source_type_name(source_type)).bind(2, static_cast<std::int64_t>(limit)); },
      [&](const Statement& s) -> base::Result<Row> {
        VTRY(expect_item_columns(s));
        std::string id = s.column_text(0);
        ContentItem item = read_content_item_row(s, 1, id, clock);
        return Row{std::move(id), std::move(item)};
      });
}

}  // namespace vantlecor::storage
