#include "support/text_page.h"

#include <cairo.h>

namespace vantlecor::test {

capture::WindowFrame draw_text_page(const std::vector<std::string>& lines, int width, int height, double font_size,
                                    double line_step) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, font_size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    cairo_move_to(cr, 20, 40 + line_step * double(i));
    cairo_show_text(cr, lines[i].c_str());
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  capture::WindowFrame frame{{}, std::uint32_t(width), std::uint32_t(height), std::nullopt};
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < height; ++y) {
    frame.pixels.insert(frame.pixels.end(), data + y * stride, data + y * stride + width * 4);
  }
  cairo_surface_destroy(surface);
  return frame;
}

}  // namespace vantlecor::test
