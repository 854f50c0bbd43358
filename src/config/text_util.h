// Lossy UTF-8 repair for paths shown as text.
#pragma once

#include <string>
#include <string_view>

namespace vantlecor::config {

// Every sequence that is not valid UTF-8 becomes U+FFFD.
std::string utf8_lossy(std::string_view s);

}  // namespace vantlecor::config
