// The newest content items of one source type: code-repository items and meeting
// transcripts for retrieval, and full item records of any type for the meetings and
// documents commands. Every listing runs on one read connection, newest first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "storage/content_items.h"

namespace vantlecor::storage {

struct CodeRepoItem {
  std::string id;
  std::string source_id;
  std::string title;  // empty when the item has none
  std::string timestamp;
  std::string text_content;
  bool operator==(const CodeRepoItem&) const = default;
};

struct MeetingItem {
  std::string id;
  std::string title;  // empty when the item has none
  std::string timestamp;
  std::string text_content;
  bool operator==(const MeetingItem&) const = default;
};

inline constexpr std::int64_t kCodeRepoWindowLimit = 12;
inline constexpr std::int64_t kMeetingWindowLimit = 8;
inline constexpr std::int64_t kRecentMeetingsLimit = 3;
inline constexpr std::int64_t kMeetingMinTextChars = 200;

// The 12 newest "CodeRepo" items in [start, end] (stored-timestamp texts, inclusive).
// Errors "prepare / query list_code_repo_in_window", "read code-repo row".
base::Result<std::vector<CodeRepoItem>> list_code_repo_in_window(Storage& storage, std::string_view start,
                                                                 std::string_view end);

// The 8 newest meeting transcripts in [start, end] with at least 200 characters.
// Errors "prepare / query list_meetings_in_window", "read meeting row".
base::Result<std::vector<MeetingItem>> list_meetings_in_window(Storage& storage, std::string_view start,
                                                               std::string_view end);

// The 3 newest meeting transcripts with at least 200 characters, whatever their time.
// Errors "prepare / query list_recent_meetings", "read meeting row".
base::Result<std::vector<MeetingItem>> list_recent_meetings(Storage& storage);

// The `limit` newest items of `source_type` with their ids, read as read_content_item_row
// reads them. Errors "failed to prepare / query list_by_source", "failed to read row".
base::Result<std::vector<std::pair<std::string, ContentItem>>> list_by_source(
    Storage& storage, SourceType source_type, std::uint32_t limit, const base::Clock& clock = base::real_clock());

}  // namespace vantlecor::storage
