// The screenshot store on a real frames.db and vault folder, with the key, the disk probe,
// the clock and the trim counter supplied by the test: the disk floor at its edge, the stored
// JPEG and thumbnail sizes, the sealed file's layout and row, nothing stored without a key,
// no file left by a failed insert, and the 100 MiB trim trigger.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <fmt/format.h>

#include <fstream>

#include "base/fs.h"
#include "base/time.h"
#include "crypto/cipher.h"
#include "screenshots/db.h"
#include "screenshots/frames_delete.h"
#include "screenshots/frames_window.h"
#include "screenshots/store.h"
#include "storage/connection.h"
#include "support/temp_dir.h"

namespace vantlecor::screenshots {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kStoreMiB = 1048576;

std::shared_ptr<const capture::WindowFrame> store_frame(std::uint32_t w, std::uint32_t h) {
  auto frame = std::make_shared<capture::WindowFrame>();
  frame->width = w;
  frame->height = h;
  frame->monitor = "HDMI-1";
  frame->pixels.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < frame->pixels.size(); ++i) frame->pixels[i] = static_cast<std::uint8_t>((i / 4) % 251);
  return frame;
}

std::pair<int, int> store_jpeg_size(const crypto::Bytes& jpeg) {
  tjhandle h = tjInitDecompress();
  int w = 0, ht = 0, sub = 0, cs = 0;
  EXPECT_EQ(tjDecompressHeader3(h, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &w, &ht, &sub, &cs), 0);
  tjDestroy(h);
  return {w, ht};
}

class FrameStore : public ::testing::Test {
 protected:
  void SetUp() override {
    key.fill(0x5a);
    fs::create_directories(vault());
    db = frames_db_open(vault() / "frames.db", Key32{}).value();
  }
  fs::path vault() const { return dir.path() / "vault"; }
  FrameStoreDeps deps() {
    return {.frame_key = [this]() -> base::Result<std::optional<Key32>> {
              return have_key ? std::optional(key) : std::nullopt;
            },
            .free_bytes = [this](const fs::path&) -> base::Result<std::uint64_t> {
              if (!free_bytes) return base::fail("statvfs: not supported");
              return *free_bytes;
            },
            .clock = &clock,
            .trim_counter = &counter};
  }
  base::Result<FrameStoreResult> store(std::shared_ptr<const capture::WindowFrame> frame, std::uint32_t floor_mb = 2048,
                                       std::uint32_t cap_mb = 15360) {
    return store_screenshot_frame(*db,
                                  {.vault_dir = vault(),
                                   .text_captured_at = "2026-03-01T09:59:58.250+00:00",
                                   .app_name = "Code",
                                   .window_title = "main.cpp",
                                   .frame = std::move(frame),
                                   .min_free_disk_mb = floor_mb,
                                   .max_storage_mb = cap_mb},
                                  deps());
  }
  std::vector<ScreenFrameListRow> rows() { return frames_in_window(*db, "0000", "9999").value(); }
  std::size_t files() {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(vault() / "frames", ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
  }
  crypto::Bytes open_sealed(const std::string& sealed) {
    auto plain = crypto::aead_decrypt({reinterpret_cast<const std::uint8_t*>(sealed.data()), sealed.size()}, key);
    EXPECT_TRUE(plain) << plain.error().chain();
    return plain.value_or(crypto::Bytes{});
  }

  vantlecor::test::TempDir dir;
  std::shared_ptr<FramesDb> db;
  Key32 key{};
  bool have_key = true;
  std::optional<std::uint64_t> free_bytes = 100'000 * kStoreMiB;
  base::ManualClock clock{*base::parse_rfc3339("2026-03-01T10:00:00.125Z")};
  std::atomic<std::int64_t> counter{0};
};

TEST_F(FrameStore, TheDiskFloorHoldsAtItsEdge) {
  struct Case {
    std::optional<std::uint64_t> free_mb;
    std::uint32_t floor_mb;
    FrameStoreOutcome outcome;
  };
  const Case cases[] = {
      {2047, 2048, FrameStoreOutcome::DiskLow},
      {2048, 2048, FrameStoreOutcome::Stored},
      {0, 0, FrameStoreOutcome::Stored},                // a floor of 0 never pauses
      {std::nullopt, 2048, FrameStoreOutcome::Stored},  // an unknown free space does not stop storing
  };
  std::size_t stored = 0;
  for (const Case& c : cases) {
    free_bytes = c.free_mb ? std::optional(*c.free_mb * kStoreMiB) : std::nullopt;
    auto result = store(store_frame(64, 48), c.floor_mb);
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_EQ(result->outcome, c.outcome) << c.free_mb.value_or(0);
    if (c.outcome == FrameStoreOutcome::Stored) ++stored;
    EXPECT_EQ(rows().size(), stored);
    EXPECT_EQ(files(), stored);
  }
}

TEST_F(FrameStore, AStoredFrameIsTheSealedJpegWithItsRowAndThumbnail) {
  struct Case {
    std::uint32_t w, h;
    std::pair<int, int> stored;
    std::optional<std::pair<int, int>> thumb;
  };
  const Case cases[] = {
      {3840, 2160, {2560, 1440}, std::pair{480, 270}},  // downscaled; the thumbnail from the full frame
      {2560, 1440, {2560, 1440}, std::pair{480, 270}},
      {480, 300, {480, 300}, std::nullopt},  // too narrow for a thumbnail
  };
  for (const Case& c : cases) {
    auto result = store(store_frame(c.w, c.h));
    ASSERT_TRUE(result) << result.error().chain();
    const auto all = rows();
    const auto row = std::find_if(all.begin(), all.end(), [&](const auto& r) { return r.id == result->id; });
    ASSERT_NE(row, all.end());
    EXPECT_EQ(row->rel_path, "frames/" + result->id + ".jpe");
    EXPECT_EQ(row->rel_path.size(), 47u);
    EXPECT_TRUE(is_frame_rel_path(row->rel_path));
    EXPECT_EQ(row->captured_at, "2026-03-01T10:00:00.125+00:00");
    EXPECT_EQ(row->text_captured_at, "2026-03-01T09:59:58.250+00:00");
    EXPECT_EQ(row->app_name, "Code");
    EXPECT_EQ(row->window_title, "main.cpp");
    EXPECT_EQ(row->monitor, "HDMI-1");
    EXPECT_EQ(std::pair(static_cast<int>(row->width), static_cast<int>(row->height)), c.stored);

    const std::string sealed = base::read_file(vault() / row->rel_path).value();
    EXPECT_EQ(row->bytes, static_cast<std::int64_t>(sealed.size()));
    const crypto::Bytes jpeg = open_sealed(sealed);
    EXPECT_EQ(sealed.size(), jpeg.size() + 28);
    EXPECT_EQ(store_jpeg_size(jpeg), c.stored);
    ASSERT_EQ(row->thumb.has_value(), c.thumb.has_value());
    if (c.thumb) {
      EXPECT_EQ(store_jpeg_size(open_sealed(*row->thumb)), *c.thumb);
    }
  }
}

TEST_F(FrameStore, WithoutAKeyNothingIsStored) {
  have_key = false;
  auto result = store(store_frame(64, 48));
  ASSERT_TRUE(result) << result.error().chain();
  EXPECT_EQ(result->outcome, FrameStoreOutcome::NoKey);
  EXPECT_TRUE(rows().empty());
  EXPECT_FALSE(fs::exists(vault() / "frames"));
}

TEST_F(FrameStore, AFailedInsertLeavesNoFile) {
  ASSERT_TRUE(db->connection.lock()->exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON screen_frames BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  auto result = store(store_frame(640, 480));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain(), "insert screen_frame: refused");
  EXPECT_EQ(files(), 0u);  // neither the frame nor a temporary file
}

TEST_F(FrameStore, OneHundredMiBWrittenTriggersOneCapEvictionAndResetsTheCount) {
  // An older frame of 2 MiB in the books; the cap is 1 MiB.
  const std::string old_id = "0190a000-0000-7000-8000-000000000001";
  fs::create_directories(vault() / "frames");
  std::ofstream(vault() / frame_rel_path(old_id)) << "sealed";
  ASSERT_TRUE(insert_screen_frame(*db, {.id = old_id,
                                        .captured_at = "2026-02-01T00:00:00+00:00",
                                        .rel_path = frame_rel_path(old_id),
                                        .bytes = 2 * static_cast<std::int64_t>(kStoreMiB)}));
  // Below the threshold nothing is evicted.
  counter = 0;
  ASSERT_TRUE(store(store_frame(64, 48), 0, 1));
  EXPECT_EQ(rows().size(), 2u);
  EXPECT_GT(counter.load(), 0);

  counter = kTrimThresholdBytes - 1;  // the next frame lifts the total to 100 MiB or more
  auto stored = store(store_frame(64, 48), 0, 1);
  ASSERT_TRUE(stored) << stored.error().chain();
  EXPECT_EQ(counter.load(), 0);
  const auto left = rows();
  EXPECT_EQ(left.size(), 2u);  // the old frame went
  EXPECT_TRUE(std::none_of(left.begin(), left.end(), [&](const auto& r) { return r.id == old_id; }));
  EXPECT_FALSE(fs::exists(vault() / frame_rel_path(old_id)));
}

}  // namespace
}  // namespace vantlecor::screenshots
