// Removing stored screenshot frames by time window: the rows of screen_frames and their
// encrypted files in the vault's frames folder. Files go first, without the frames.db lock;
// then the rows, in one transaction.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "screenshots/db.h"

namespace vantlecor::screenshots {

inline constexpr const char* kFrameStoreTarget = "vantlecor_desktop_lib::screenshots::store";

// The open ends of a range, in the order they compare as text.
inline constexpr std::string_view kFramesRangeStart = "0000-00-00T00:00:00Z";
inline constexpr std::string_view kFramesRangeEnd = "9999-12-31T23:59:59Z";

// One frame of a range query.
struct FrameRef {
  std::string id;
  std::string rel_path;
  bool operator==(const FrameRef&) const = default;
};

// Frames whose captured_at lies between `start` and `end` (text, both included). Errors carry
// "prepare frames_in_range", "query frames_in_range" or "collect frames_in_range", or are the
// "frames.db lock poisoned: ..." error.
base::Result<std::vector<FrameRef>> frames_in_range(FramesDb& db, std::string_view start, std::string_view end);

// How many frames a range deletion with the same bounds would remove (a missing bound is the
// open end). Errors carry "count frames_in_range".
base::Result<std::uint64_t> count_frames_in_range(FramesDb& db, const std::optional<std::string>& since,
                                                  const std::optional<std::string>& until);

// Deletes the rows of `ids` in one transaction; all or nothing. An empty list answers 0
// without locking. Ids that match no row add 0.
base::Result<std::uint64_t> delete_rows(FramesDb& db, std::span<const std::string> ids);

// Removes a frame's file under `vault_dir`. A missing file is no error; other failures are
// logged. A stored path that is not a file of the frames folder is never followed: it is
// logged and left alone.
void remove_frame_file(const std::filesystem::path& vault_dir, std::string_view rel_path);

// The frames of the window: their files, then their rows. Answers the rows deleted.
base::Result<std::uint64_t> delete_frames_in_range(const std::filesystem::path& vault_dir, FramesDb& db,
                                                   const std::optional<std::string>& since,
                                                   const std::optional<std::string>& until);

}  // namespace vantlecor::screenshots
