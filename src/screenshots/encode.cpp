#include "screenshots/encode.h"

#include <turbojpeg.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

namespace vantlecor::screenshots {

namespace {

struct EncTjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};

}  // namespace

base::Result<std::vector<std::uint8_t>> jpeg_encode_bgra(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                                         std::uint32_t height, std::uint8_t quality) {
  const std::uint64_t need = std::uint64_t{width} * height * 4;
  if (bgra.size() < need) {
    return base::fail(
        fmt::format("BGRA buffer too small: have {} bytes, need {} for {}x{}", bgra.size(), need, width, height));
  }
  const std::unique_ptr<void, EncTjDeleter> handle(tjInitCompress());
  if (!handle) return base::fail("jpeg encode: the encoder could not be made");
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  // Widths and heights go in as 16-bit values: the callers never pass more than 16384.
  const int rc = tjCompress2(handle.get(), bgra.data(), static_cast<int>(static_cast<std::uint16_t>(width)), 0,
                             static_cast<int>(static_cast<std::uint16_t>(height)), TJPF_BGRX, &out, &out_size,
                             TJSAMP_420, quality, TJFLAG_NOREALLOC * 0);
  if (rc != 0) {
    const std::string why = tjGetErrorStr2(handle.get());
    if (out != nullptr) tjFree(out);
    return base::fail(base::Error::wrap("jpeg encode", base::Error(why)));
  }
  std::vector<std::uint8_t> jpeg(out, out + out_size);
  tjFree(out);
  return jpeg;
}

DownscaledBgra downscale_bgra(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                              std::uint32_t target_width) {
  const std::uint64_t sw = width;
  const std::uint64_t sh = height;
  const std::uint64_t tw = target_width;
  std::uint64_t th = sw == 0 ? 0 : tw * sh / sw;
  if (th == 0) th = 1;
  DownscaledBgra out{target_width, static_cast<std::uint32_t>(th), std::vector<std::uint8_t>(tw * th * 4, 0)};
  for (std::uint64_t y = 0; y < th; ++y) {
    const std::uint64_t y0 = y * sh / th;
    const std::uint64_t y1 = std::min(std::max(y0 + 1, (y + 1) * sh / th), sh);
    for (std::uint64_t x = 0; x < tw; ++x) {
      const std::uint64_t x0 = x * sw / tw;
      const std::uint64_t x1 = std::min(std::max(x0 + 1, (x + 1) * sw / tw), sw);
      std::uint64_t sum[4] = {0, 0, 0, 0};
      std::uint64_t count = 0;
      for (std::uint64_t sy = y0; sy < y1; ++sy) {
        const std::uint8_t* row = bgra.data() + (sy * sw + x0) * 4;
        for (std::uint64_t sx = x0; sx < x1; ++sx, row += 4) {
          for (int b = 0; b < 4; ++b) sum[b] += row[b];
          ++count;
        }
      }
      if (count == 0) count = 1;
      std::uint8_t* px = out.bgra.data() + (y * tw + x) * 4;
      for (int b = 0; b < 4; ++b) px[b] = static_cast<std::uint8_t>(sum[b] / count);
    }
  }
  return out;
}

base::Result<std::optional<std::vector<std::uint8_t>>> encode_thumbnail(std::span<const std::uint8_t> bgra,
                                                                        std::uint32_t width, std::uint32_t height) {
  if (width <= kThumbnailWidth || height == 0) return std::optional<std::vector<std::uint8_t>>();
  const DownscaledBgra small = downscale_bgra(bgra, width, height, kThumbnailWidth);
  auto jpeg = VTRY(jpeg_encode_bgra(small.bgra, small.width, small.height, kThumbnailQuality));
  return std::optional<std::vector<std::uint8_t>>(std::move(jpeg));
}

}  // namespace vantlecor::screenshots
