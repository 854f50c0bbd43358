// The frame encoders: the buffer-size error, a JPEG round trip through the same library,
// the box filter's exact block means, and the thumbnail's width rule.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <random>
#include <vector>

#include "screenshots/encode.h"

namespace vantlecor::screenshots::test {
namespace {

// A frame whose every byte is a function of its position.
std::vector<std::uint8_t> enc_pattern(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bgra(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<std::uint8_t>((i * 37 + i / 7) & 0xFF);
  return bgra;
}

struct EncDecoded {
  int width = 0;
  int height = 0;
  int subsampling = -1;
};
EncDecoded enc_decode_header(const std::vector<std::uint8_t>& jpeg) {
  EncDecoded d;
  tjhandle h = tjInitDecompress();
  int colorspace = 0;
  EXPECT_EQ(tjDecompressHeader3(h, jpeg.data(), jpeg.size(), &d.width, &d.height, &d.subsampling, &colorspace), 0);
  tjDestroy(h);
  return d;
}

TEST(JpegEncode, BufferSizeRuleAndRoundTrip) {
  const auto bgra = enc_pattern(64, 48);
  const std::vector<std::uint8_t> short_buffer(bgra.begin(), bgra.end() - 1);
  const auto too_small = jpeg_encode_bgra(short_buffer, 64, 48, 70);
  ASSERT_FALSE(too_small);
  EXPECT_EQ(too_small.error().message, "BGRA buffer too small: have 12287 bytes, need 12288 for 64x48");

  std::vector<std::uint8_t> longer = bgra;
  longer.resize(bgra.size() + 100, 0xFF);  // only the first 64 × 48 × 4 bytes are used
  const auto jpeg = jpeg_encode_bgra(longer, 64, 48, 70);
  ASSERT_TRUE(jpeg) << jpeg.error().chain();
  ASSERT_GE(jpeg->size(), 4u);
  EXPECT_EQ((*jpeg)[0], 0xFF);
  EXPECT_EQ((*jpeg)[1], 0xD8);
  const EncDecoded d = enc_decode_header(*jpeg);
  EXPECT_EQ(d.width, 64);
  EXPECT_EQ(d.height, 48);
  EXPECT_EQ(d.subsampling, TJSAMP_420);

  const auto zero = jpeg_encode_bgra({}, 0, 10, 70);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message, "jpeg encode");
}

TEST(DownscaleBgra, ExactTruncatedBlockMeans) {
  // 4 × 2 to 2: each output pixel is the mean of a 2 × 2 block.
  std::vector<std::uint8_t> bgra(4 * 2 * 4);
  for (std::size_t px = 0; px < 8; ++px) {
    for (int b = 0; b < 4; ++b) bgra[px * 4 + b] = static_cast<std::uint8_t>(px * 10 + b);
  }
  const DownscaledBgra out = downscale_bgra(bgra, 4, 2, 2);
  ASSERT_EQ(out.width, 2u);
  ASSERT_EQ(out.height, 1u);
  // Left block: pixels 0, 1, 4, 5 → (0 + 10 + 40 + 50) / 4 = 25, plus the byte index.
  // Right block: pixels 2, 3, 6, 7 → (20 + 30 + 60 + 70) / 4 = 45.
  const std::vector<std::uint8_t> expected = {25, 26, 27, 28, 45, 46, 47, 48};
  EXPECT_EQ(out.bgra, expected);

  // Truncation: 1 and 2 average to 1.
  const std::vector<std::uint8_t> two = {1, 1, 1, 1, 2, 2, 2, 2};
  EXPECT_EQ(downscale_bgra(two, 2, 1, 1).bgra, (std::vector<std::uint8_t>{1, 1, 1, 1}));

  const DownscaledBgra big = downscale_bgra(enc_pattern(5120, 2880), 5120, 2880, 2560);
  EXPECT_EQ(big.width, 2560u);
  EXPECT_EQ(big.height, 1440u);
  const DownscaledBgra flat = downscale_bgra(enc_pattern(3000, 1), 3000, 1, 2560);
  EXPECT_EQ(flat.height, 1u);
  EXPECT_EQ(flat.bgra.size(), 2560u * 4);
}

// The plain definition: every output pixel is the truncated mean of its source block.
std::vector<std::uint8_t> enc_block_means(const std::vector<std::uint8_t>& src, std::uint64_t sw, std::uint64_t sh,
                                          std::uint64_t tw, std::uint64_t th) {
  std::vector<std::uint8_t> out(tw * th * 4, 0);
  for (std::uint64_t y = 0; y < th; ++y) {
    const std::uint64_t y0 = y * sh / th, y1 = std::min(std::max(y0 + 1, (y + 1) * sh / th), sh);
    for (std::uint64_t x = 0; x < tw; ++x) {
      const std::uint64_t x0 = x * sw / tw, x1 = std::min(std::max(x0 + 1, (x + 1) * sw / tw), sw);
      for (int b = 0; b < 4; ++b) {
        std::uint64_t sum = 0, n = 0;
        for (std::uint64_t sy = y0; sy < y1; ++sy) {
          for (std::uint64_t sx = x0; sx < x1; ++sx, ++n) sum += src[(sy * sw + sx) * 4 + b];
        }
        out[(y * tw + x) * 4 + b] = static_cast<std::uint8_t>(sum / std::max<std::uint64_t>(n, 1));
      }
    }
  }
  return out;
}

TEST(DownscaleBgra, EqualsThePlainBlockMeanForAnyShape) {
  std::mt19937 rng(11);
  struct Shape {
    std::uint32_t w, h, target;
  };
  const Shape shapes[] = {{1920, 1080, 480}, {1001, 333, 480}, {7, 5, 3}, {5, 3, 9}, {3000, 1, 2560}, {640, 0, 480}};
  for (const Shape& s : shapes) {
    std::vector<std::uint8_t> src(std::size_t{s.w} * s.h * 4);
    for (auto& byte : src) byte = static_cast<std::uint8_t>(rng());
    const DownscaledBgra out = downscale_bgra(src, s.w, s.h, s.target);
    EXPECT_EQ(out.bgra, enc_block_means(src, s.w, s.h, out.width, out.height))
        << s.w << "x" << s.h << " to " << s.target;
  }
}

TEST(EncodeThumbnail, OnlyFramesWiderThan480) {
  EXPECT_FALSE(*encode_thumbnail(enc_pattern(480, 100), 480, 100));
  EXPECT_FALSE(*encode_thumbnail({}, 1000, 0));
  const auto thumb = encode_thumbnail(enc_pattern(481, 100), 481, 100);
  ASSERT_TRUE(thumb && *thumb);
  EXPECT_EQ(enc_decode_header(**thumb).width, 480);
  EXPECT_EQ(enc_decode_header(**thumb).height, 99);
}

}  // namespace
}  // namespace vantlecor::screenshots::test
