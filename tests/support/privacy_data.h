// A vault's worth of the data the privacy tools count and delete, placed around an instant
// `now`: for the in-process command tests and for the small program that seeds the vault of
// the browser test before the program starts.
//
// Inside the last hour (10 minutes before `now`): 2 screen captures (one with embedded
// chunks), 1 meeting, 1 document, the channel message "m-ask" (thread "th-1", asking for a
// reply), 3 screen-audit rows, 2 focus sessions, 1 activity segment and 2 frames (one whose
// file is already gone). One minute before `now`: the message "m-late" (thread "th-2"),
// written with the offset -05:00. Two hours before: one of each content class (the channel
// message "m-old", outbound, in "th-1"), 1 audit row, 1 focus session and 1 frame.
// Frame ids: kSeedFrameInside (with its file), ...002 (file gone) and kSeedFrameOld.
#pragma once

#include <filesystem>

#include "base/clock.h"
#include "base/result.h"

namespace vantlecor::storage {
struct Storage;
}
namespace vantlecor::screenshots {
struct FramesDb;
}

namespace vantlecor::test {

inline constexpr const char* kSeedFrameInside = "0190a000-0000-7000-8000-000000000001";
inline constexpr const char* kSeedFrameOld = "0190a000-0000-7000-8000-00000000000f";

base::Status seed_privacy_data(storage::Storage& storage, screenshots::FramesDb& frames,
                               const std::filesystem::path& vault_dir, base::SystemTime now);

// Many conversations for a delete to be stopped in: `threads` threads of 10 messages each,
// half of every thread within the last hour, half two days before `now` (so a delete of the
// last day leaves every thread with messages), and as many threads again wholly in the last hour.
base::Status seed_many_conversations(storage::Storage& storage, base::SystemTime now, int threads);

// The window such a delete takes: the last day before `now`.
std::string seed_delete_since(base::SystemTime now);

}  // namespace vantlecor::test
