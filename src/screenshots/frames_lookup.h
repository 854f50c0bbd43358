// The frames.db reads behind the frame lookup, timeline and image commands: the frame of one
// probe (its exact text-capture pair, else the nearest in time), one frame by id, the bucket
// scan of a time window with one representative per bucket, and the thumbnail rows of the
// representatives. Each holds the handle's lock only for its own statements.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "screenshots/db.h"
#include "screenshots/frames_window.h"

namespace vantlecor::screenshots {

// An RFC 3339 date-time with an offset ("T", "t" or a space between date and time) as a UTC
// instant; "invalid RFC3339 instant: {text}" over the parser's error.
base::Result<base::SystemTime> parse_rfc3339_instant(std::string_view text);

// The same instant in the UTC text form when `text` parses; else `text` unchanged.
std::string normalize_instant(std::string_view text);

// The UTC text form of an instant: "+00:00", a fraction of 3, 6 or 9 digits only when needed.
std::string utc_text(base::SystemTime t);

// The frame taken together with the text capture at `key` (any application, any distance).
// Contexts "prepare nearest_frame exact", "query nearest_frame exact", "read exact-pair row".
base::Result<std::optional<ScreenFrameListRow>> exact_pair_frame(FramesDb& db, std::string_view key);

// The frames nearest `key` in time: the first at or after it, then the last before it, each
// only when one exists. With `app_lower` (already lower-cased, not empty) only frames whose
// lower-cased app_name contains it. Contexts "prepare nearest_frame", "query nearest_frame",
// "read nearest_frame row".
base::Result<std::vector<ScreenFrameListRow>> nearest_frame_candidates(FramesDb& db, std::string_view key,
                                                                       const std::optional<std::string>& app_lower);

// The whole row of one frame, or none. Contexts "prepare frame_by_id", "query frame_by_id",
// "read frame row".
base::Result<std::optional<ScreenFrameListRow>> frame_by_id(FramesDb& db, std::string_view id);

// One bucket of a timeline.
struct FrameBucket {
  std::string start;  // UTC text form
  std::string end;
  std::optional<std::string> rep_id;
  std::optional<std::string> rep_captured_at;  // as stored
  std::uint64_t count = 0;
  bool operator==(const FrameBucket&) const = default;
};

inline constexpr std::uint32_t kMaxScanBuckets = 1000;

// The window `since`..`until` cut into `bucket_count` equal buckets (0 counts as 1, at most
// 1000) with each bucket's frame count and the frame nearest its middle (the earlier on a
// tie). Empty when `since` is not before `until`. `app`, lower-cased, filters by substring of
// the lower-cased app_name. Contexts "prepare frame_buckets scan", "query frame_buckets
// scan", "collect frame_buckets scan"; unparsable bounds give "invalid RFC3339 instant: ...".
base::Result<std::vector<FrameBucket>> frame_buckets(FramesDb& db, std::string_view since, std::string_view until,
                                                     std::uint32_t bucket_count, const std::optional<std::string>& app);

// The columns a timeline shows of a representative.
struct FrameThumbRow {
  std::string id;
  std::optional<std::string> app_name;
  std::optional<std::string> window_title;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::optional<std::string> thumb;  // sealed, as stored
};

// The rows of the ids that exist, in the order of the ids. Contexts "prepare
// thumbs_for_ids", "query thumbs_for_ids", "read thumb row".
base::Result<std::vector<FrameThumbRow>> thumbs_for_ids(FramesDb& db, std::span<const std::string> ids);

}  // namespace vantlecor::screenshots
