// The walked items back into lines of text in the order a reader sees them on screen: rows
// top to bottom, items left to right within a row, separated by tabs.
#pragma once

#include <string>
#include <vector>

#include "capture/uia/element_walk.h"

namespace vantlecor::capture::uia {

// Bytes of arranged text at most; a cut never splits a character.
inline constexpr std::size_t kArrangedMaxBytes = 32000;

std::string arrange_rows(std::vector<WalkItem> items);

}  // namespace vantlecor::capture::uia
