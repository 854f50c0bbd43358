// What was on screen during a span of time: the newest items of a window, the captures of a
// window that contain a phrase, and the application of the newest capture. Window bounds are
// stored-timestamp texts (content_timestamp_text), both inclusive, compared as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"

namespace vantlecor::storage {

struct Storage;

// One item of a window; app_name and title are empty when the item has none.
struct WindowedContentItem {
  std::string id;
  std::string source_type;
  std::string app_name;
  std::string title;
  std::string timestamp;
  std::string text_content;
  bool operator==(const WindowedContentItem&) const = default;
};

// One screen capture that holds the phrase; app_name and title are empty when absent.
struct CaptureMatch {
  std::string id;
  std::string app_name;
  std::string title;
  std::string timestamp;
  std::string text_content;
  bool operator==(const CaptureMatch&) const = default;
};

inline constexpr std::int64_t kWindowListingLimit = 40;
inline constexpr std::int64_t kWindowListingMinTextChars = 80;

// The 40 newest items in [start, end] with at least 80 characters of text, of one source type
// when given, leaving out the applications named in `excluded_apps` (compared lower-cased;
// an item without an application is never left out). Runs on the writer connection.
// Errors "prepare / query list_content_items_in_window", "read windowed content item row".
base::Result<std::vector<WindowedContentItem>> list_content_items_in_window(
    Storage& storage, std::string_view start, std::string_view end, const std::optional<std::string>& source_type,
    const std::vector<std::string>& excluded_apps);

// The newest `limit` screen captures in [start, end] whose words hold `query` as one phrase
// (double quotes in it are ignored) and whose text has at least `min_text_len` characters.
// A blank query gives an empty list. A row that cannot be read is skipped with a warning.
// Errors "prepare / query list_captures_matching_in_window".
base::Result<std::vector<CaptureMatch>> list_captures_matching_in_window(Storage& storage, std::string_view query,
                                                                         std::string_view start, std::string_view end,
                                                                         std::int64_t min_text_len,
                                                                         const std::vector<std::string>& excluded_apps,
                                                                         std::int64_t limit);

// The application of the newest screen capture of the last 300 seconds (inclusive) that
// names one. Only a hint: any failure gives none, silently. Runs on the writer connection.
std::optional<std::string> most_recent_capture_app(Storage& storage, const base::Clock& clock = base::real_clock());

}  // namespace vantlecor::storage
