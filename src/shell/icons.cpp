#include "shell/icons.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantlecor::shell {

base::Result<platform::Image> decode_png(std::span<const std::uint8_t> bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    return base::fail(std::string("not a readable PNG: ") + image.message);
  }
  image.format = PNG_FORMAT_RGBA;
  platform::Image out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) {
    std::string message = image.message;
    png_image_free(&image);
    return base::fail("PNG pixels could not be decoded: " + message);
  }
  return out;
}

const platform::Image& default_window_icon() {
  static const platform::Image icon = [] {
    auto decoded = decode_png(app_icon_png());
    if (!decoded) {
      std::fprintf(stderr, "the embedded application icon is unreadable: %s\n", decoded.error().chain().c_str());
      std::abort();
    }
    return std::move(*decoded);
  }();
  return icon;
}

}  // namespace vantlecor::shell
