#include "base/version.h"

namespace vantlecor::base {

std::string_view app_version() { return VANTLECOR_VERSION; }

}  // namespace vantlecor::base
