#include "vault/frame_tasks.h"

#include <exception>

#include "base/log.h"
#include "screenshots/frames_delete.h"
#include "vault/frames.h"
#include "vault/paths.h"
#include "vault/registry.h"
#include "vault/settings_handle.h"

namespace vantlecor::vault {

namespace {
constexpr const char* kCaptureLoopTarget = "vantlecor_desktop_lib::capture_loop";
}  // namespace

void screenshot_store_task(const VaultRegistry& registry, platform::CredentialStore& store,
                           const ScreenshotStoreRequest& request, screenshots::FrameStoreDeps deps) {
  auto db = vault_frames_db(registry);
  if (!db) return;
  auto user = vault_active_user(registry);
  if (!user) return;
  try {
    auto stored = [&]() -> base::Result<screenshots::FrameStoreResult> {
      const VaultPaths paths = VTRY(vault_paths(*user));
      deps.frame_key = [&store, user = *user] { return frame_file_key(store, user); };
      return screenshots::store_screenshot_frame(*db,
                                                 {.vault_dir = paths.dir,
                                                  .text_captured_at = request.text_captured_at,
                                                  .app_name = request.app_name,
                                                  .window_title = request.window_title,
                                                  .frame = request.frame,
                                                  .min_free_disk_mb = request.min_free_disk_mb,
                                                  .max_storage_mb = request.max_storage_mb},
                                                 deps);
    }();
    if (!stored) {
      log::debug(kCaptureLoopTarget, "screenshot capture failed", {log::text("error", stored.error().chain())});
      return;
    }
  } catch (const std::exception&) {
    return;  // a store that failed abnormally ends silently, like a cancelled task
  }
  if (request.emit) request.emit(kFrameStoredEvent, base::Json{{"capturedAt", request.text_captured_at}});
}

std::optional<base::Result<std::uint64_t>> frame_retention_sweep(const VaultRegistry& registry,
                                                                 const base::Clock& clock) {
  auto db = vault_frames_db(registry);
  auto settings = vault_config(registry);
  auto user = vault_active_user(registry);
  if (!db || !settings || !user) return std::nullopt;
  const auto limits = settings->read([](const config::Config& c) { return c.screenshot_capture; });
  auto paths = vault_paths(*user);
  if (!paths) return base::Result<std::uint64_t>(base::fail(paths.error()));
  return screenshots::frame_retention_sweep(paths->dir, *db, limits.retention_days, limits.max_storage_mb, clock.now());
}

}  // namespace vantlecor::vault
