// The mounted vault's screenshot work: storing one grabbed frame for the active user (and
// telling the windows), and the daily frame retention sweep. Both find the vault afresh and
// do nothing without one that has a frames database and an active user. Blocking.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/json.h"
#include "base/result.h"
#include "capture/types.h"
#include "screenshots/store.h"

namespace vantlecor::platform {
class CredentialStore;
}

namespace vantlecor::vault {

class VaultRegistry;

inline constexpr std::string_view kFrameStoredEvent = "screenshots:frame_stored";

// One frame to store, as the capture hands it over.
struct ScreenshotStoreRequest {
  // Sends an event to every window; unset means no event.
  std::function<void(std::string_view event, const base::Json& payload)> emit;
  std::string text_captured_at;
  std::optional<std::string> app_name;
  std::optional<std::string> window_title;
  std::shared_ptr<const capture::WindowFrame> frame;
  std::uint32_t min_free_disk_mb = 2048;
  std::uint32_t max_storage_mb = 15360;
};

// Stores the frame in the mounted vault. A failure is logged at debug level and ends there;
// otherwise, also when the store skipped the frame (no key yet, disk below the floor),
// "screenshots:frame_stored" goes out with {capturedAt: text_captured_at}. `deps` may
// replace the disk probe, clock and trim counter; its key source is always the user's.
void screenshot_store_task(const VaultRegistry& registry, platform::CredentialStore& store,
                           const ScreenshotStoreRequest& request, screenshots::FrameStoreDeps deps = {});

// The retention sweep with the vault's retention_days and max_storage_mb, whether capture
// is on or not. None without a mounted vault with settings, a frames database and a user.
std::optional<base::Result<std::uint64_t>> frame_retention_sweep(const VaultRegistry& registry,
                                                                 const base::Clock& clock);

}  // namespace vantlecor::vault
