// Storing a frame in the mounted vault: nothing without a frames database, the event after a
// stored or a skipped frame, none after a failure; and the daily sweep with the vault's own
// retention settings.
#include <gtest/gtest.h>

#include "base/time.h"
#include "config/config.h"
#include "screenshots/frames_rows.h"
#include "support/memory_credential_store.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "vault/frame_tasks.h"
#include "vault/paths.h"
#include "vault/registry.h"
#include "vault/secrets.h"
#include "vault/settings_handle.h"

namespace vantlecor::vault {
namespace {

const std::string kTaskUser = "8899aabbccddeeff";

class FrameTasks : public ::testing::Test {
 protected:
  void mount(bool with_frames = true) {
    ASSERT_TRUE(vault_ensure_dir(vault_paths(kTaskUser)->dir));
    if (with_frames) frames_ = screenshots::frames_db_open(vault_paths(kTaskUser)->frames_db, {}).value();
    config::Config record;
    record.screenshot_capture.retention_days = 1;
    registry_.install(MountedVault{kTaskUser, nullptr, std::make_shared<SettingsHandle>(record), frames_});
  }
  void run() {
    auto frame = std::make_shared<capture::WindowFrame>();
    frame->width = 16;
    frame->height = 8;
    frame->pixels.assign(16 * 8 * 4, 0);
    screenshot_store_task(registry_, store_,
                          {.emit =
                               [this](std::string_view event, const base::Json& payload) {
                                 events_.push_back({std::string(event), payload});
                               },
                           .text_captured_at = "2026-03-01T10:00:00+00:00",
                           .frame = frame,
                           .min_free_disk_mb = 0},
                          {.clock = &clock_});
  }
  std::int64_t rows() { return frames_ ? screenshots::count_frames(*frames_).value_or(-1) : -1; }

  vantlecor::test::TempDir tmp_;
  vantlecor::test::ScopedEnv data_home_{"XDG_DATA_HOME", tmp_.path().string()};
  VaultRegistry registry_;
  test::MemoryCredentialStore store_;
  std::shared_ptr<screenshots::FramesDb> frames_;
  base::ManualClock clock_{*base::parse_rfc3339("2026-03-01T10:00:01Z")};
  std::vector<std::pair<std::string, base::Json>> events_;
};

TEST_F(FrameTasks, TheEventFollowsAStoredOrSkippedFrameButNotAFailure) {
  run();  // nobody signed in
  mount(/*with_frames=*/false);
  run();
  EXPECT_TRUE(events_.empty());

  mount();
  run();  // no database key yet: skipped, still announced
  EXPECT_EQ(rows(), 0);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].first, "screenshots:frame_stored");
  EXPECT_EQ(events_[0].second, (base::Json{{"capturedAt", "2026-03-01T10:00:00+00:00"}}));

  screenshots::Key32 key{};
  ASSERT_TRUE(db_key_set(store_, kTaskUser, key));
  run();
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(events_.size(), 2u);

  frames_->connection.lock().poison();
  run();
  EXPECT_EQ(events_.size(), 2u);
}

TEST_F(FrameTasks, TheSweepUsesTheVaultsRetentionAndIsNoneWithoutFrames) {
  EXPECT_FALSE(frame_retention_sweep(registry_, clock_));
  mount();
  ASSERT_TRUE(screenshots::insert_screen_frame(
      *frames_, {.id = "old", .captured_at = "2026-02-27T10:00:00+00:00", .rel_path = "frames/old.jpe"}));
  ASSERT_TRUE(screenshots::insert_screen_frame(
      *frames_, {.id = "new", .captured_at = "2026-03-01T09:00:00+00:00", .rel_path = "frames/new.jpe"}));
  const auto swept = frame_retention_sweep(registry_, clock_);
  ASSERT_TRUE(swept && *swept) << (swept && !*swept ? swept->error().chain() : "");
  EXPECT_EQ(**swept, 1u);
  EXPECT_EQ(rows(), 1);
}

}  // namespace
}  // namespace vantlecor::vault
