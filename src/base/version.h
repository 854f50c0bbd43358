// The program's version, fixed at build time.
#pragma once

#include <string_view>

namespace vantlecor::base {

// "major.minor.patch"; the same string the UI shows and the sync requests announce.
std::string_view app_version();

}  // namespace vantlecor::base
