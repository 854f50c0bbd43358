// The program's own images: the application icon (the default window icon and the tray's normal
// image) and the tray's urgent picture (the icon with a red dot), embedded as PNG files and
// decoded with libpng.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"
#include "platform/shell.h"

namespace vantlecor::shell {

// The embedded files (generated from assets/icons by the build).
std::span<const std::uint8_t> app_icon_png();
std::span<const std::uint8_t> tray_urgent_png();

// Decodes a PNG of any colour type and depth into 8-bit RGBA pixels.
base::Result<platform::Image> decode_png(std::span<const std::uint8_t> bytes);

// The application's default window icon, decoded once. The embedded file is built with the
// program, so a failure to decode it is a build fault; it ends the process.
const platform::Image& default_window_icon();

}  // namespace vantlecor::shell
