// UTF-8 checks used by the settings forms.
#pragma once

#include <string>
#include <string_view>

namespace vantlecor::config {

bool utf8_valid(std::string_view s);
// Every sequence that is not valid UTF-8 becomes U+FFFD.
std::string utf8_lossy(std::string_view s);

}  // namespace vantlecor::config
