// Turns response bytes into valid UTF-8 text the way the bridge reads endpoint answers.
#pragma once

#include <string>
#include <string_view>

namespace vantlecor::bridge {

// Valid UTF-8, each invalid byte sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace vantlecor::bridge
