// The screenshot store's and the timeline's figures, each beside its floor measured in the
// same run:
//   - the store path of a 1920 x 1080 frame (encode, thumbnail, two seals, temporary write and
//     rename, the row) against one bare TurboJPEG encode of the frame at quality 70 (aim: at
//     most 2x);
//   - the same for a 5120 x 2880 frame, downscaled to 2560 first, against a bare encode of
//     the full frame (aim: at most 2.5x);
//   - frame_buckets over a day of 8,640 frames in 96 buckets against the bare scan query over
//     the same rows (aim: at most 1.5x);
//   - the milliseconds to open the 96 representatives' sealed thumbnails.
// Usage: screenshot_bench (works in a scratch folder under the system's temporary folder).
#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/time.h"
#include "crypto/cipher.h"
#include "median_time.h"
#include "screenshots/db.h"
#include "screenshots/encode.h"
#include "screenshots/frames_lookup.h"
#include "screenshots/frames_rows.h"
#include "screenshots/store.h"
#include "storage/connection.h"

using namespace vantlecor;

namespace {

namespace fs = std::filesystem;

// A frame with some texture, so the encoder has work like a real window's.
std::shared_ptr<capture::WindowFrame> sb_frame(std::uint32_t w, std::uint32_t h) {
  auto frame = std::make_shared<capture::WindowFrame>();
  frame->width = w;
  frame->height = h;
  frame->pixels.resize(std::size_t{w} * h * 4);
  std::mt19937 rng(7);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &frame->pixels[(std::size_t{y} * w + x) * 4];
      const bool text = ((y / 18) % 2 == 0) && (rng() % 3 == 0);
      p[0] = text ? 30 : static_cast<std::uint8_t>(240 - (x % 64));
      p[1] = text ? 30 : static_cast<std::uint8_t>(235 - (y % 48));
      p[2] = text ? 30 : 245;
      p[3] = 255;
    }
  }
  return frame;
}

double sb_bare_encode_us(const capture::WindowFrame& f) {
  tjhandle h = tjInitCompress();
  const double us = bench_median_us(15, [&] {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(h, f.pixels.data(), int(f.width), 0, int(f.height), TJPF_BGRA, &out, &size, TJSAMP_420, 70, 0);
    tjFree(out);
  });
  tjDestroy(h);
  return us;
}

void sb_store(const fs::path& dir, std::uint32_t w, std::uint32_t h, double aim) {
  const fs::path vault = dir / fmt::format("store-{}x{}", w, h);
  fs::create_directories(vault);
  auto db = screenshots::frames_db_open(vault / "frames.db", screenshots::Key32{}).value();
  screenshots::Key32 key{};
  key.fill(9);
  std::atomic<std::int64_t> counter{0};
  const auto frame = sb_frame(w, h);
  const screenshots::FrameStoreDeps deps{
      .frame_key = [&]() -> base::Result<std::optional<screenshots::Key32>> { return std::optional(key); },
      .free_bytes = [](const fs::path&) -> base::Result<std::uint64_t> { return std::uint64_t{1} << 40; },
      .trim_counter = &counter};
  const screenshots::FrameStoreRequest request{
      .vault_dir = vault, .text_captured_at = "2026-03-01T10:00:00+00:00", .app_name = "Code", .frame = frame};
  const double store = bench_median_us(15, [&] {
    if (!screenshots::store_screenshot_frame(*db, request, deps)) std::puts("store failed");
  });
  const double floor = sb_bare_encode_us(*frame);
  std::printf("store %ux%u: %.1f ms; floor bare encode q70: %.1f ms; ratio %.2f (aim <= %.1f)\n", w, h, store / 1000,
              floor / 1000, store / floor, aim);
  // Where the time goes: the thumbnail, and the flushed write of a file of the stored size.
  const double thumb =
      bench_median_us(15, [&] { (void)screenshots::encode_thumbnail(frame->pixels, frame->width, frame->height); });
  const std::string bytes(static_cast<std::size_t>(screenshots::sum_frame_bytes(*db).value() / 15), 'x');
  const double write = bench_median_us(15, [&] { (void)base::write_file_atomic(vault / "probe.jpe", bytes); });
  std::printf("  of which: thumbnail %.1f ms, flushed write and rename of %zu bytes %.1f ms\n", thumb / 1000,
              bytes.size(), write / 1000);
}

void sb_buckets(const fs::path& dir) {
  const fs::path vault = dir / "buckets";
  fs::create_directories(vault);
  auto db = screenshots::frames_db_open(vault / "frames.db", screenshots::Key32{}).value();
  const base::SystemTime day = *base::parse_rfc3339("2026-03-01T00:00:00Z");
  screenshots::Key32 key{};
  key.fill(3);
  const auto thumb = screenshots::encode_thumbnail(sb_frame(1920, 1080)->pixels, 1920, 1080).value().value();
  {
    auto guard = db->connection.lock();
    (void)guard->exec("BEGIN");
  }
  for (int i = 0; i < 8640; ++i) {  // one frame every 10 s
    const std::string id = fmt::format("0190a000-0000-7000-8000-{:012x}", i);
    const auto sealed = crypto::aead_encrypt(thumb, key).value();
    (void)screenshots::insert_screen_frame(*db,
                                           {.id = id,
                                            .captured_at = screenshots::utc_text(day + std::chrono::seconds(10 * i)),
                                            .app_name = "Code",
                                            .width = 1920,
                                            .height = 1080,
                                            .rel_path = "frames/" + id + ".jpe",
                                            .bytes = 200000,
                                            .thumb = std::string(sealed.begin(), sealed.end())});
  }
  {
    auto guard = db->connection.lock();
    (void)guard->exec("COMMIT");
  }
  const std::string since = "2026-03-01T00:00:00+00:00";
  const std::string until = "2026-03-02T00:00:00+00:00";
  std::vector<screenshots::FrameBucket> buckets;
  const double scan =
      bench_median_us(21, [&] { buckets = screenshots::frame_buckets(*db, since, until, 96, std::nullopt).value(); });
  const double floor = bench_median_us(21, [&] {
    auto guard = db->connection.lock();
    auto stmt = storage::Statement::prepare(*guard,
                                            "SELECT id, captured_at FROM screen_frames\n"
                                            "WHERE captured_at >= ?1 AND captured_at <= ?2\n"
                                            "ORDER BY captured_at ASC")
                    .value();
    stmt.bind(1, std::string_view(since)).bind(2, std::string_view(until));
    std::vector<std::pair<std::string, std::string>> rows;
    while (stmt.step().value_or(false)) rows.emplace_back(stmt.column_text(0), stmt.column_text(1));
  });
  std::printf("frame_buckets 8640 frames / 96 buckets: %.2f ms; floor bare scan: %.2f ms; ratio %.2f (aim <= 1.5)\n",
              scan / 1000, floor / 1000, scan / floor);

  std::vector<std::string> ids;
  for (const auto& b : buckets) {
    if (b.rep_id) ids.push_back(*b.rep_id);
  }
  const auto rows = screenshots::thumbs_for_ids(*db, ids).value();
  const double open = bench_median_us(11, [&] {
    for (const auto& row : rows) {
      const auto& t = *row.thumb;
      (void)crypto::aead_decrypt({reinterpret_cast<const std::uint8_t*>(t.data()), t.size()}, key);
    }
  });
  std::printf("decrypt %zu representative thumbnails (%zu bytes each): %.2f ms\n", rows.size(),
              rows.empty() ? std::size_t{0} : rows[0].thumb->size(), open / 1000);
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / fmt::format("screenshot_bench-{}", ::getpid());
  fs::create_directories(dir);
  sb_store(dir, 1920, 1080, 2.0);
  sb_store(dir, 5120, 2880, 2.5);
  sb_buckets(dir);
  fs::remove_all(dir);
  return 0;
}
