// The log target of the program's start-up, set-up and run loop.
#pragma once

#include <string_view>

namespace vantlecor::lib {

inline constexpr std::string_view kTarget = "vantlecor_desktop_lib";

}  // namespace vantlecor::lib
