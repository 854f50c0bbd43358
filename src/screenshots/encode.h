// What the screenshot store does to a grabbed frame before it is stored: shrink it with an
// area-average box filter, compress it to a baseline JPEG (4:2:0), and make a 480-pixel-wide
// thumbnail. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"

namespace vantlecor::screenshots {

inline constexpr std::uint32_t kThumbnailWidth = 480;
inline constexpr int kThumbnailQuality = 60;

struct DownscaledBgra {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bgra;
};

// JPEG (JFIF) bytes of the first width × height × 4 bytes of `bgra`; `quality` 1 to 100.
base::Result<std::vector<std::uint8_t>> jpeg_encode_bgra(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                                         std::uint32_t height, std::uint8_t quality);

// The frame shrunk to `target_width` (height in proportion, at least 1); each output byte is
// the truncated mean of its source block.
DownscaledBgra downscale_bgra(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                              std::uint32_t target_width);

// A 480-pixel-wide JPEG of the frame; none for a frame 480 pixels wide or narrower, or of
// height 0.
base::Result<std::optional<std::vector<std::uint8_t>>> encode_thumbnail(std::span<const std::uint8_t> bgra,
                                                                        std::uint32_t width, std::uint32_t height);

}  // namespace vantlecor::screenshots
