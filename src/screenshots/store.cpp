#include "screenshots/store.h"

#include <system_error>

#include "base/fs.h"
#include "base/log.h"
#include "base/uuid.h"
#include "crypto/cipher.h"
#include "screenshots/encode.h"
#include "screenshots/frames_delete.h"
#include "screenshots/frames_lookup.h"
#include "screenshots/frames_rows.h"

namespace vantlecor::screenshots {

namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The stored JPEG: frames wider than 2560 pixels are first shrunk to 2560.
struct StoredJpeg {
  std::vector<std::uint8_t> jpeg;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
base::Result<StoredJpeg> encode_stored_image(const capture::WindowFrame& frame) {
  if (frame.width > kStoredFrameMaxWidth && frame.height != 0) {
    const DownscaledBgra small = downscale_bgra(frame.pixels, frame.width, frame.height, kStoredFrameMaxWidth);
    return StoredJpeg{VTRY(jpeg_encode_bgra(small.bgra, small.width, small.height, kStoredFrameQuality)), small.width,
                      small.height};
  }
  return StoredJpeg{VTRY(jpeg_encode_bgra(frame.pixels, frame.width, frame.height, kStoredFrameQuality)), frame.width,
                    frame.height};
}

// Runs the cap eviction after every 100 MiB written; its failure is only logged.
void trim_check(const FrameStoreRequest& request, FramesDb& db, std::atomic<std::int64_t>& counter,
                std::int64_t bytes) {
  const std::int64_t total = counter.fetch_add(bytes) + bytes;
  if (total < kTrimThresholdBytes) return;
  counter.store(0);
  if (auto evicted = enforce_frame_storage_cap(request.vault_dir, db, request.max_storage_mb); !evicted) {
    log::warn(kFrameStoreTarget, "screenshot: capture-time size trim failed",
              {log::text("error", evicted.error().chain())});
  }
}

}  // namespace

std::atomic<std::int64_t>& frame_trim_counter() {
  static std::atomic<std::int64_t> counter{0};
  return counter;
}

base::Result<FrameStoreResult> store_screenshot_frame(FramesDb& db, const FrameStoreRequest& request,
                                                      const FrameStoreDeps& deps) {
  const std::optional<Key32> key = VTRY(deps.frame_key());
  if (!key) {
    log::debug(kFrameStoreTarget, "screenshot: no frame key derivable yet — skipping frame capture");
    return FrameStoreResult{FrameStoreOutcome::NoKey, {}};
  }

  const std::filesystem::path frames_dir = request.vault_dir / "frames";
  std::error_code ec;
  std::filesystem::create_directories(frames_dir, ec);
  if (ec)
    return base::fail(
        base::Error::wrap(fmt::format("create frames dir {}", frames_dir.string()), base::Error(ec.message())));

  auto free = deps.free_bytes ? deps.free_bytes(frames_dir) : base::free_bytes_for_user(frames_dir);
  const std::uint64_t floor = static_cast<std::uint64_t>(request.min_free_disk_mb) * kMiB;
  if (free && *free < floor) {
    log::debug(kFrameStoreTarget, "screenshot: capture paused — free disk below floor",
               {log::display("free_mb", *free / kMiB), log::display("floor_mb", request.min_free_disk_mb)});
    return FrameStoreResult{FrameStoreOutcome::DiskLow, {}};
  }

  const capture::WindowFrame& frame = *request.frame;
  const StoredJpeg stored = VTRY(encode_stored_image(frame));
  const std::optional<std::vector<std::uint8_t>> thumb =
      VTRY(encode_thumbnail(frame.pixels, frame.width, frame.height));
  const crypto::Bytes sealed = VTRY(crypto::aead_encrypt(stored.jpeg, *key));
  std::optional<std::string> sealed_thumb;
  if (thumb) sealed_thumb = as_text(VTRY(crypto::aead_encrypt(*thumb, *key)));

  const base::Clock& clock = deps.clock != nullptr ? *deps.clock : base::real_clock();
  const std::string id = base::uuid_v7(clock);
  const std::string rel_path = frame_rel_path(id);
  const std::filesystem::path path = VTRY(frame_file_path(request.vault_dir, rel_path));
  // A temporary file beside it, flushed and renamed: a failed write leaves nothing behind.
  if (auto written = base::write_file_atomic(path, as_text(sealed)); !written)
    return base::fail(base::Error::wrap(fmt::format("write frame {}", path.string()), written.error()));

  NewScreenFrame row{
      .id = id,
      .captured_at = utc_text(clock.now()),
      .app_name = request.app_name,
      .window_title = request.window_title,
      .monitor = frame.monitor,
      .width = stored.width,
      .height = stored.height,
      .rel_path = rel_path,
      .bytes = static_cast<std::int64_t>(sealed.size()),
      .thumb = std::move(sealed_thumb),
      .text_captured_at = request.text_captured_at,
  };
  if (auto inserted = insert_screen_frame(db, row); !inserted) {
    std::filesystem::remove(path, ec);  // a failed removal changes nothing for the caller
    return base::fail(inserted.error());
  }

  trim_check(request, db, deps.trim_counter != nullptr ? *deps.trim_counter : frame_trim_counter(), row.bytes);
  log::debug(kFrameStoreTarget, "screenshot frame stored",
             {log::text("id", id), log::text("app", request.app_name.value_or("?")), log::display("bytes", row.bytes)});
  return FrameStoreResult{FrameStoreOutcome::Stored, id};
}

}  // namespace vantlecor::screenshots
