#include "support/frames_data.h"

#include <chrono>

#include "screenshots/db.h"
#include "screenshots/frames_lookup.h"
#include "screenshots/store.h"
#include "vault/frames.h"
#include "vault/paths.h"

namespace vantlecor::test {

base::Status seed_stored_frames(screenshots::FramesDb& frames, platform::CredentialStore& store,
                                const std::string& user, base::SystemTime now, int count) {
  const vault::VaultPaths paths = VTRY(vault::vault_paths(user));
  for (int i = count - 1; i >= 0; --i) {
    auto frame = std::make_shared<capture::WindowFrame>();
    frame->width = 1280;
    frame->height = 720;
    frame->pixels.resize(std::size_t{1280} * 720 * 4);
    for (std::size_t p = 0; p < frame->pixels.size(); ++p)
      frame->pixels[p] = static_cast<std::uint8_t>((p / 4 % 1280) * (i + 1) / 6 + (p % 4) * 40);
    base::ManualClock clock(now - std::chrono::minutes(16 * i));
    const screenshots::FrameStoreResult stored = VTRY(screenshots::store_screenshot_frame(
        frames,
        {.vault_dir = paths.dir,
         .text_captured_at = screenshots::utc_text(clock.now()),
         .app_name = "gedit",
         .window_title = "notes-" + std::to_string(count - i) + ".txt",
         .frame = frame,
         .min_free_disk_mb = 0},
        {.frame_key = [&store, &user] { return vault::frame_file_key(store, user); }, .clock = &clock}));
    if (stored.outcome != screenshots::FrameStoreOutcome::Stored) return base::fail("the frame was not stored");
  }
  return {};
}

}  // namespace vantlecor::test
