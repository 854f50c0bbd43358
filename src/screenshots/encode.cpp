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

namespace {

// One output row of the box filter: the column sums of the source rows y0..y1 over each
// output pixel's columns, then the truncated means. `Sum` is wide enough for one block.
template <class Sum>
void downscale_row(const std::uint8_t* src, std::uint64_t sw, std::uint64_t y0, std::uint64_t y1,
                   const std::vector<std::uint64_t>& x0s, const std::vector<std::uint64_t>& x1s, std::vector<Sum>& acc,
                   std::uint8_t* out) {
  const std::size_t tw = x0s.size();
  std::fill(acc.begin(), acc.end(), Sum{0});
  for (std::uint64_t sy = y0; sy < y1; ++sy) {
    const std::uint8_t* row = src + sy * sw * 4;
    for (std::size_t x = 0; x < tw; ++x) {
      Sum s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      for (const std::uint8_t *p = row + x0s[x] * 4, *end = row + x1s[x] * 4; p < end; p += 4) {
        s0 += p[0];
        s1 += p[1];
        s2 += p[2];
        s3 += p[3];
      }
      Sum* a = &acc[x * 4];
      a[0] += s0;
      a[1] += s1;
      a[2] += s2;
      a[3] += s3;
    }
  }
  for (std::size_t x = 0; x < tw; ++x) {
    std::uint64_t count = (y1 - y0) * (x1s[x] - x0s[x]);
    if (count == 0) count = 1;
    for (int b = 0; b < 4; ++b) out[x * 4 + b] = static_cast<std::uint8_t>(acc[x * 4 + b] / count);
  }
}

}  // namespace

DownscaledBgra downscale_bgra(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                              std::uint32_t target_width) {
  const std::uint64_t sw = width;
  const std::uint64_t sh = height;
  const std::uint64_t tw = target_width;
  std::uint64_t th = sw == 0 ? 0 : tw * sh / sw;
  if (th == 0) th = 1;
  DownscaledBgra out{target_width, static_cast<std::uint32_t>(th), std::vector<std::uint8_t>(tw * th * 4, 0)};
  // Each output pixel averages the source block [x0, x1) x [y0, y1), at least one pixel wide
  // and high where the source has one.
  std::vector<std::uint64_t> x0s(tw), x1s(tw);
  std::uint64_t widest = 0;
  for (std::uint64_t x = 0; x < tw; ++x) {
    x0s[x] = x * sw / tw;
    x1s[x] = std::min(std::max(x0s[x] + 1, (x + 1) * sw / tw), sw);
    widest = std::max(widest, x1s[x] - std::min(x0s[x], x1s[x]));
  }
  const std::uint64_t tallest = sh / th + 1;
  const bool narrow_sums = widest * tallest * 255 < (std::uint64_t{1} << 32);
  std::vector<std::uint32_t> acc32(narrow_sums ? tw * 4 : 0);
  std::vector<std::uint64_t> acc64(narrow_sums ? 0 : tw * 4);
  for (std::uint64_t y = 0; y < th; ++y) {
    const std::uint64_t y0 = y * sh / th;
    const std::uint64_t y1 = std::min(std::max(y0 + 1, (y + 1) * sh / th), sh);
    std::uint8_t* row_out = out.bgra.data() + y * tw * 4;
    if (narrow_sums) {
      downscale_row(bgra.data(), sw, y0, y1, x0s, x1s, acc32, row_out);
    } else {
      downscale_row(bgra.data(), sw, y0, y1, x0s, x1s, acc64, row_out);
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
