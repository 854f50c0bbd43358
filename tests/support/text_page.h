// A page of text drawn for the OCR tests and the capture benchmark: black sans-serif lines on
// white, as a top-down BGRX frame.
#pragma once

#include <string>
#include <vector>

#include "capture/types.h"

namespace vantlecor::test {

// `lines` drawn from (20, 40) down, `font_size` pixels high, `line_step` pixels apart.
capture::WindowFrame draw_text_page(const std::vector<std::string>& lines, int width, int height, double font_size = 22,
                                    double line_step = 34);

}  // namespace vantlecor::test
