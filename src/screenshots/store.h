// The screenshot store: one grabbed window frame becomes an encrypted JPEG file in the vault's
// frames folder and a screen_frames row with an encrypted thumbnail, while free disk stays
// above its floor; every 100 MiB written it applies the storage cap. Blocking; store calls
// may overlap and meet only in the frames.db lock, in distinct file names and in the trim
// counter (atomic).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "capture/types.h"
#include "screenshots/db.h"

namespace vantlecor::screenshots {

inline constexpr std::uint32_t kStoredFrameMaxWidth = 2560;
inline constexpr std::uint8_t kStoredFrameQuality = 70;
// A trim runs once the bytes written since the last one reach 100 MiB.
inline constexpr std::int64_t kTrimThresholdBytes = 104857600;

// What one store is given.
struct FrameStoreRequest {
  std::filesystem::path vault_dir;
  std::string text_captured_at;  // UTC text form, stored as is
  std::optional<std::string> app_name;
  std::optional<std::string> window_title;
  std::shared_ptr<const capture::WindowFrame> frame;
  std::uint32_t min_free_disk_mb = 2048;
  std::uint32_t max_storage_mb = 15360;
};

// What the store reaches outside itself; unset members take the real ones.
struct FrameStoreDeps {
  // The user's frame-file key; none while no database key is stored. Required.
  std::function<base::Result<std::optional<Key32>>()> frame_key;
  // Bytes free to the user where `path` lies (default: base::free_bytes_for_user).
  std::function<base::Result<std::uint64_t>(const std::filesystem::path&)> free_bytes;
  const base::Clock* clock = nullptr;                 // default: the system clock
  std::atomic<std::int64_t>* trim_counter = nullptr;  // default: frame_trim_counter()
};

enum class FrameStoreOutcome { Stored, NoKey, DiskLow };

struct FrameStoreResult {
  FrameStoreOutcome outcome = FrameStoreOutcome::Stored;
  std::string id;  // of the stored frame
};

// Bytes of frame files written since the last capture-time trim, for the whole process.
std::atomic<std::int64_t>& frame_trim_counter();

// Stores the frame. No key and low disk are not failures (logged at debug level, nothing
// written). Errors: the key's, "create frames dir {path}", the encoder's and the cipher's,
// "write frame {path}" (no partial file is left), "insert screen_frame" (the file is removed).
base::Result<FrameStoreResult> store_screenshot_frame(FramesDb& db, const FrameStoreRequest& request,
                                                      const FrameStoreDeps& deps);

}  // namespace vantlecor::screenshots
