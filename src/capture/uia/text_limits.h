// Appending text under a byte limit without ever splitting a character.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/text.h"

namespace vantlecor::capture::uia {

// Appends as much of `text` as fits into `max_bytes` in all, cut back to a character
// boundary; false when it had to be cut.
inline bool append_within(std::string& out, std::string_view text, std::size_t max_bytes) {
  const std::string_view kept = base::truncate_utf8(text, max_bytes - std::min(out.size(), max_bytes));
  out += kept;
  return kept.size() == text.size();
}

}  // namespace vantlecor::capture::uia
