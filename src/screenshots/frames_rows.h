// The frames.db queries of the store and of the retention and deletion paths: the insert, the
// byte total and count, and the frame lists by range, by age and oldest first. Each takes the
// handle's lock for its own statement only; a poisoned lock answers frames_db_lock_poisoned().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "screenshots/db.h"
#include "screenshots/frames_window.h"

namespace vantlecor::screenshots {

// The values of one insert: a whole row, in column order (thumb sealed).
using NewScreenFrame = ScreenFrameListRow;

// One frame of a range or age query.
struct FrameRef {
  std::string id;
  std::string rel_path;
  bool operator==(const FrameRef&) const = default;
};

// One frame of the oldest-first list, with its file size.
struct SizedFrameRef {
  std::string id;
  std::string rel_path;
  std::int64_t bytes = 0;
  bool operator==(const SizedFrameRef&) const = default;
};

// Error context "insert screen_frame".
base::Status insert_screen_frame(FramesDb& db, const NewScreenFrame& frame);

// The sum of `bytes` over all rows, 0 for none. Error context "sum frame bytes".
base::Result<std::int64_t> sum_frame_bytes(FramesDb& db);

// The number of rows. Error context "count frames".
base::Result<std::int64_t> count_frames(FramesDb& db);

// Frames whose captured_at lies between `start` and `end` (text, both included). Error
// contexts "prepare frames_in_range", "query frames_in_range", "collect frames_in_range".
base::Result<std::vector<FrameRef>> frames_in_range(FramesDb& db, std::string_view start, std::string_view end);

// Frames whose captured_at is below `cutoff` as text. Contexts as above, "frames_older_than".
base::Result<std::vector<FrameRef>> frames_older_than(FramesDb& db, std::string_view cutoff);

// Every frame, oldest captured_at first. Contexts as above, "frames_oldest_first".
base::Result<std::vector<SizedFrameRef>> frames_oldest_first(FramesDb& db);

}  // namespace vantlecor::screenshots
