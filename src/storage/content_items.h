// Content items: every captured, recorded, synced or indexed text the vault keeps for
// search, stored once per (text, source type, source id) in content_items.
#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/result.h"
#include "storage/connection.h"
#include "storage/database.h"

namespace vantlecor::storage {

// Kind of origin of an item, stored in source_type by its name (kSourceTypeNames).
enum class SourceType : std::uint8_t {
  ScreenCapture,
  Document,
  MeetingTranscript,
  EmailArchive,
  CodeRepo,
  ChannelEmail,
  ChannelSlack,
  ChannelTeams,
  ChannelWhatsApp,
  ChannelSms,
  Brief,
  BrainstormSession,
};

inline constexpr std::array<std::string_view, 12> kSourceTypeNames = {
    "ScreenCapture", "Document",     "MeetingTranscript", "EmailArchive", "CodeRepo", "ChannelEmail",
    "ChannelSlack",  "ChannelTeams", "ChannelWhatsApp",   "ChannelSms",   "Brief",    "BrainstormSession",
};

// The stored name of a source type.
std::string_view source_type_name(SourceType type);
// Exactly one of the twelve stored names (case-sensitive, no trimming); otherwise none.
std::optional<SourceType> source_type_parse(std::string_view text);
// True for one of the twelve stored names; filters use it before a name enters SQL text.
inline bool is_source_type_name(std::string_view text) { return source_type_parse(text).has_value(); }

// An item as callers hand it to the insert and as reads return it (the row's id, dedup hash
// and embedded marker are not part of it).
struct ContentItem {
  SourceType source_type = SourceType::ScreenCapture;
  std::string source_id;
  base::SystemTime timestamp{};
  std::optional<std::string> app_name;
  std::optional<std::string> title;
  std::string text_content;
  base::Json source_metadata = base::Json::object();
};

// The stored timestamp form: RFC 3339 UTC with "+00:00", fraction only when non-zero
// (3, 6 or 9 digits). Stored timestamps compare and sort as text.
std::string content_timestamp_text(base::SystemTime t);

// Columns of content_items in the order read_content_item_row expects them.
inline constexpr std::string_view kContentItemColumns =
    "source_type, source_id, timestamp, app_name, title, text_content, source_metadata";

// Builds an item from the seven columns of kContentItemColumns starting at `first_column`
// of the current row. Never fails: an unknown source type reads as ScreenCapture, an
// unreadable timestamp as the clock's now, unreadable metadata as {}; each of these logs a
// warning naming `row_id`.
ContentItem read_content_item_row(const Statement& row, int first_column, std::string_view row_id,
                                  const base::Clock& clock = base::real_clock());

// One entry of list_recent_content_items.
struct RecentContentItem {
  std::string source_id;
  std::optional<std::string> title;
  std::string timestamp;
};

// Stores `item` and returns its new id (lowercase UUID v7), or the id of the existing row of
// equal dedup hash, source type and source id. A screen capture whose text contains the
// whole text of the newest capture of the same source replaces that capture.
base::Result<std::string> insert_content_item(Storage& storage, const ContentItem& item);

base::Result<std::optional<ContentItem>> content_item_by_id(Storage& storage, std::string_view id,
                                                            const base::Clock& clock = base::real_clock());

// Items of one source type (stored name) at or after `since` (stored timestamp text), newest
// first; the limit is held to 1..100.
base::Result<std::vector<RecentContentItem>> list_recent_content_items(Storage& storage, std::string_view source_type,
                                                                       std::string_view since, std::uint32_t limit);

base::Result<std::uint64_t> count_content_items(Storage& storage);

// The newest timestamp of the Document items of `source_id`, on the blocking pool. None
// when there is no such item or its timestamp does not parse.
std::future<base::Result<std::optional<base::SystemTime>>> latest_timestamp_for_source(std::shared_ptr<Storage> storage,
                                                                                       std::string source_id);

// The id of an item stored under `source_id` (the first the index finds), none when there is no
// such item.
base::Result<std::optional<std::string>> content_item_id_by_source_id(const Connection& conn,
                                                                      std::string_view source_id);

// Removes every item of `source_id`, whatever its type, with its embeddings; returns how
// many rows went.
base::Result<std::uint64_t> delete_by_source_id(Storage& storage, std::string_view source_id);

// The value of one sync_state key; none when the key is absent.
base::Result<std::optional<std::string>> sync_state_get(Storage& storage, std::string_view key);

}  // namespace vantlecor::storage
