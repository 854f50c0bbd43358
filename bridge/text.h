// UTF-8 checks the bridge needs on its input lines and response bodies.
#pragma once

#include <string>
#include <string_view>

namespace vantlecor::bridge {

bool is_valid_utf8(std::string_view bytes);

// The text without leading and trailing Unicode White_Space; the input must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// Valid UTF-8, each invalid byte sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace vantlecor::bridge
