// Stored screenshot frames leave the vault three ways: by age (the daily retention sweep), by
// total size (the storage cap, oldest first) and by time window on request. Each removes the
// encrypted files first, without the frames.db lock, then the rows in one transaction.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "screenshots/db.h"
#include "screenshots/frames_rows.h"

namespace vantlecor::screenshots {

inline constexpr const char* kFrameStoreTarget = "vantlecor_desktop_lib::screenshots::store";

// The open ends of a range, in the order they compare as text.
inline constexpr std::string_view kFramesRangeStart = "0000-00-00T00:00:00Z";
inline constexpr std::string_view kFramesRangeEnd = "9999-12-31T23:59:59Z";

inline constexpr std::int64_t kMiB = 1048576;

// The stored path of a frame: "frames/" + id + ".jpe".
std::string frame_rel_path(std::string_view id);

// True only for the path the store writes: "frames/", a 36-character lowercase hyphenated
// id, ".jpe". Any other stored value is never read nor deleted.
bool is_frame_rel_path(std::string_view rel_path);

// The file of `rel_path` under `vault_dir`; an error naming the path when it is not a frame
// path.
base::Result<std::filesystem::path> frame_file_path(const std::filesystem::path& vault_dir, std::string_view rel_path);

// A bound as the same instant in the UTC text form ("+00:00", a fraction only when not zero);
// "invalid RFC3339 instant: {text}" over the parser's error.
base::Result<std::string> utc_text_bound(std::string_view text);

// How many frames a range deletion with the same bounds would remove (a missing bound is the
// open end). Errors carry "count frames_in_range".
base::Result<std::uint64_t> count_frames_in_range(FramesDb& db, const std::optional<std::string>& since,
                                                  const std::optional<std::string>& until);

// Deletes the rows of `ids` in one transaction; all or nothing. An empty list answers 0
// without locking. Ids that match no row add 0.
base::Result<std::uint64_t> delete_rows(FramesDb& db, std::span<const std::string> ids);

// Removes a frame's file under `vault_dir`. A missing file is no error; other failures are
// logged. A stored path that is not a frame path is never followed: it is logged and left.
void remove_frame_file(const std::filesystem::path& vault_dir, std::string_view rel_path);

// The frames of the window (bounds in any RFC 3339 offset; missing ends are open): their
// files, then their rows. Answers the rows deleted.
base::Result<std::uint64_t> delete_frames_in_range(const std::filesystem::path& vault_dir, FramesDb& db,
                                                   const std::optional<std::string>& since,
                                                   const std::optional<std::string>& until);

// Removes the files of the frames folder that no row names, of the store's own name shapes
// only: a frame file ("<id>.jpe") or the temporary file a write left (".<id>.jpe.tmp-<hex>").
// Files changed within the last minute are left, as a store may be between its file and its
// row. Answers how many were removed; a file that cannot be removed is logged and skipped.
base::Result<std::uint64_t> remove_unlisted_frame_files(const std::filesystem::path& vault_dir, FramesDb& db,
                                                        base::SystemTime now);

// Removes the oldest frames until the byte total is at or below `max_storage_mb` MiB.
// Answers the rows deleted (0 when under the cap).
base::Result<std::uint64_t> enforce_frame_storage_cap(const std::filesystem::path& vault_dir, FramesDb& db,
                                                      std::uint32_t max_storage_mb);

// Frames captured strictly before `now` − `retention_days` days go; then the cap is applied.
// Answers both counts added.
base::Result<std::uint64_t> frame_retention_sweep(const std::filesystem::path& vault_dir, FramesDb& db,
                                                  std::uint32_t retention_days, std::uint32_t max_storage_mb,
                                                  base::SystemTime now);

}  // namespace vantlecor::screenshots
