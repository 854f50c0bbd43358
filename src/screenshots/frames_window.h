// The stored screenshot frames of a time window, for the frame lookup command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "screenshots/db.h"

namespace vantlecor::storage {
class Statement;
}

namespace vantlecor::screenshots {

// One row of screen_frames, all eleven columns in table order.
struct ScreenFrameListRow {
  std::string id;
  std::string captured_at;
  std::optional<std::string> app_name;
  std::optional<std::string> window_title;
  std::optional<std::string> monitor;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::string rel_path;
  std::int64_t bytes = 0;
  std::optional<std::string> thumb;  // the thumbnail's bytes
  std::optional<std::string> text_captured_at;
};

// The eleven columns in table order, as every frame query selects them.
inline constexpr std::string_view kFrameColumns =
    "id, captured_at, app_name, window_title, monitor, width, height, rel_path, bytes, thumb, text_captured_at";

// The current row of a statement selecting kFrameColumns first; an error when a column does
// not have the table's type (NULL in a required column included).
base::Result<ScreenFrameListRow> read_screen_frame_row(const storage::Statement& s);

// The most frames one window yields.
inline constexpr std::int64_t kFramesInWindowLimit = 600;

// The frames whose captured_at lies between `since` and `until` (compared as text, both ends
// included), oldest first, at most the 600 oldest. Holds the frames.db lock for the statement
// and the reading of its rows. Errors: "frames.db lock poisoned: ..." or "<context>: <database
// message>" with the contexts "prepare frames_in_window", "query frames_in_window" and
// "collect frames_in_window".
base::Result<std::vector<ScreenFrameListRow>> frames_in_window(FramesDb& db, std::string_view since,
                                                               std::string_view until);

}  // namespace vantlecor::screenshots
